# -*- coding: utf-8 -*-
# An Ansible module for a file server volume's settings, made by volinfo
# itself: every change is volinfo set or unset (safe while the server
# runs: under the write lock, the file replaced at once), check mode is
# their --dry-run, --diff shows the tool's own unified diff, and "changed"
# is what the tool's JSON says.

DOCUMENTATION = r"""
---
module: volinfo_setting
short_description: Set or remove a key, or keywords of an option list, in a volume's settings
description:
  - Changes the settings file (C(.AppleDesktop/.volinfo)) of the file server volume that
    holds O(path) through C(volinfo set) and C(volinfo unset), every other line kept as it was.
  - Check mode runs the same command with C(--dry-run); C(--diff) shows its unified diff.
  - A volume without a settings file holds no key: removing one changes nothing, setting
    one makes the file.
options:
  path:
    description: A path inside the volume (its root, or any directory below it).
    required: true
    type: path
  key:
    description: The key, as written in the file (C(CNIDDBDHOST), C(VOLUME_OPTS), ...).
    required: true
    type: str
  value:
    description:
      - The value to set the key to (O(state=present) without O(keywords)).
      - For an option list, the keywords the list is to hold, separated by spaces.
    type: str
  keywords:
    description:
      - Keywords of an option list (C(VOLUME_OPTS), C(VOLCASEFOLD)) to add
        (O(state=present)) or remove (O(state=absent)), the others kept.
    type: list
    elements: str
  state:
    description: Whether the key, or the keywords, are to be there.
    choices: [present, absent]
    default: present
    type: str
  wait:
    description: Seconds to wait for the settings file's write lock before failing.
    type: float
    default: 5
  volinfo:
    description: The volinfo tool to run.
    type: path
    default: volinfo
author: volinfo
"""

EXAMPLES = r"""
- name: The CNID server of the share
  volinfo_setting:
    path: /srv/share
    key: CNIDDBDHOST
    value: cnid.example.org

- name: No NODEV on the share
  volinfo_setting:
    path: /srv/share
    key: VOLUME_OPTS
    keywords: [NODEV]
    state: absent
"""

RETURN = r"""
file:
  description: The settings file that was changed, or would be.
  returned: success
  type: str
command:
  description: The volinfo command that made the change.
  returned: always
  type: list
"""

import json

from ansible.module_utils.basic import AnsibleModule


def command_for(params, check_mode):
    """The volinfo command line that makes the change asked for."""
    state, keywords = params["state"], params["keywords"]
    argv = [params["volinfo"], "set" if state == "present" else "unset",
            "--wait=%s" % params["wait"]]
    if check_mode:
        argv.append("--dry-run")
    if state == "present" and keywords:
        argv.append("--add")
    argv += ["--", params["path"], params["key"]]
    if state == "present":
        argv += keywords if keywords else [params["value"]]
    elif keywords:
        argv += keywords
    return argv


def main():
    module = AnsibleModule(
        argument_spec=dict(
            path=dict(type="path", required=True),
            key=dict(type="str", required=True, no_log=False),
            value=dict(type="str"),
            keywords=dict(type="list", elements="str"),
            state=dict(type="str", choices=["present", "absent"], default="present"),
            wait=dict(type="float", default=5),
            volinfo=dict(type="path", default="volinfo"),
        ),
        mutually_exclusive=[("value", "keywords")],
        required_if=[("state", "present", ("value", "keywords"), True)],
        supports_check_mode=True,
    )
    params = module.params
    if params["state"] == "absent" and params["value"] is not None:
        module.fail_json(msg="value is for state=present; state=absent removes the key")

    # With --dry-run the tool exits 1 when the file would change.
    allowed = (0, 1)
    result = {"changed": False}
    if module._diff:
        argv = command_for(params, True)
        rc, out, err = module.run_command(argv)
        if rc not in allowed:
            module.fail_json(msg=err.strip() or "volinfo failed", rc=rc, command=argv)
        if rc == 1:
            result["diff"] = {"prepared": out}

    argv = command_for(params, module.check_mode)
    argv.insert(2, "--format=json")
    rc, out, err = module.run_command(argv)
    result["command"] = argv
    if rc not in (allowed if module.check_mode else (0,)):
        module.fail_json(msg=err.strip() or "volinfo failed", rc=rc, **result)
    try:
        said = json.loads(out)
    except ValueError:
        module.fail_json(msg="volinfo printed no JSON: %s" % (err.strip() or out), rc=rc, **result)
    result["changed"] = bool(said["changed"])
    result["file"] = said["file"]
    module.exit_json(**result)


if __name__ == "__main__":
    main()
