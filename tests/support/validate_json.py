"""Validates JSON documents against one of docs/schemas/, with the schemas
beside it resolved from there.
    python3 validate_json.py SCHEMA DOCUMENT...
Exit status 0 when every DOCUMENT is valid, 1 with the errors otherwise, 77
when jsonschema is missing."""
import json
import warnings
import pathlib
import sys

try:
    import jsonschema
except ImportError:
    print("python3-jsonschema is missing", file=sys.stderr)
    sys.exit(77)

warnings.simplefilter("ignore", DeprecationWarning)
schema_path = pathlib.Path(sys.argv[1]).resolve()
schema = json.loads(schema_path.read_text())
resolver = jsonschema.RefResolver(base_uri=schema_path.parent.as_uri() + "/", referrer=schema)
validator = jsonschema.Draft202012Validator(schema, resolver=resolver)
failed = False
for name in sys.argv[2:]:
    document = json.loads(pathlib.Path(name).read_text())
    for error in validator.iter_errors(document):
        failed = True
        print(f"{name}: {list(error.absolute_path)}: {error.message}", file=sys.stderr)
sys.exit(1 if failed else 0)
