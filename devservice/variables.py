"""The application's variables as the dashboard's Variables tab changes them: global variables,
user variable definitions, data variables with their schema and items, and the banner images
that items point at. The lists themselves come with the application data ("/manage").

Rules, as the service keeps them:
- Global variables need "can_edit_variables", definitions "can_edit_user_var_defs", data
  variables, their items, schema detection and banner images "can_edit_data_variables".
- A global variable or definition in a path is its name (URL-encoded); a data variable is its
  numeric id or its name. A PATCH may rename a global variable or definition through the body's
  "name"; names are unique per kind ("VARIABLE_EXISTS").
- Access: "access_type" is one of public, authenticated, roles, subscriptions; "require_auth"
  follows it unless the body sends it. A new row sent with "require_auth" alone (older clients)
  keeps no access type.
- A data variable's "value" is JSON text. Its items are the array itself, or the array under the
  schema's "arrayKey" (else "items") of an object; a single-object schema has no items. Every
  items request answers with the whole updated data variable as "variable".
- An item must satisfy the schema's required fields (a present, non-empty member).
- Banner images: PNG or JPEG of at most 4 MiB, sent as base64, served back from
  "/api/catalog-images/<file>" without a session.
"""

import base64
import binascii
import hashlib
import json

from . import activity
from .clock import iso
from .framing import ApiError, Response, ok
from .permissions import membership
from .store import dumps, loads

ACCESS_TYPES = ("public", "authenticated", "roles", "subscriptions")
FIELD_TYPES = ("string", "number", "boolean", "date", "url", "textarea", "object")
NAME_MAX, NOTE_MAX = 100, 1000
VALUE_MAX = 4 * 1024 * 1024
BANNER_MAX = 4 * 1024 * 1024
IMAGES_TABLE = """
CREATE TABLE IF NOT EXISTS catalog_images (
  file TEXT PRIMARY KEY,
  app_id INTEGER NOT NULL REFERENCES applications(id) ON DELETE CASCADE,
  content_type TEXT NOT NULL,
  data BLOB NOT NULL,
  created_at INTEGER NOT NULL
)"""
KINDS = {  # kind: (edit permission, what the messages call it)
    "variable": ("can_edit_variables", "Variable"),
    "user_variable_definition": ("can_edit_user_var_defs", "User variable definition"),
    "data_variable": ("can_edit_data_variables", "Data variable"),
}


def register(router):
    base = "/api/applications/{app_id}"
    for path, kind in (("/variables", "variable"),
                       ("/user-variable-definitions", "user_variable_definition")):
        router.add("POST", base + path, _adder(kind), auth=True)
        router.add("PATCH", base + path + "/{name}", _editor(kind), auth=True)
        router.add("DELETE", base + path + "/{name}", _deleter(kind), auth=True)
    data = base + "/data-variables"
    router.add("POST", data, add_data, auth=True)
    router.add("PATCH", data + "/{key}", edit_data, auth=True)
    router.add("DELETE", data + "/{key}", _deleter("data_variable"), auth=True)
    router.add("POST", data + "/{key}/detect-schema", detect_schema, auth=True)
    router.add("POST", data + "/{key}/items", add_item, auth=True)
    router.add("PATCH", data + "/{key}/items/{index}", edit_item, auth=True)
    router.add("DELETE", data + "/{key}/items/{index}", delete_item, auth=True)
    router.add("POST", data + "/{key}/reorder", reorder_items, auth=True)
    router.add("POST", data + "/{key}/banner-images", upload_banner, auth=True)
    router.add("GET", "/api/catalog-images/{file}", catalog_image)


# Records -----------------------------------------------------------------------------------------

def _rows(svc, app_id, kind):
    rows = svc.db.execute("SELECT * FROM app_records WHERE app_id = ? AND kind = ? ORDER BY id",
                          (app_id, kind)).fetchall()
    for row in rows:
        data = loads(row["data"], {})
        yield row, data if isinstance(data, dict) else {}


def _find(svc, member, kind, key, by_id=False):
    """The record (row, data) named by key: its name, or for data variables also its id."""
    for row, data in _rows(svc, member.app["id"], kind):
        if (by_id and str(row["id"]) == key) or data.get("name") == key:
            return row, data
    raise ApiError(404, "%s not found." % KINDS[kind][1], "VARIABLE_NOT_FOUND")


def _name_taken(svc, member, kind, name, except_id=None):
    return any(data.get("name") == name and row["id"] != except_id
               for row, data in _rows(svc, member.app["id"], kind))


def listed(row, data):
    """A record as "/manage" lists it."""
    record = {"id": row["id"]}
    record.update(data)
    record.setdefault("created_at", iso(row["created_at"]))
    return record


def _save(svc, record_id, data):
    svc.db.execute("UPDATE app_records SET data = ? WHERE id = ?", (dumps(data), record_id))


def _insert(svc, member, kind, data):
    now = svc.now()
    return svc.db.execute("INSERT INTO app_records (app_id, kind, data, created_at)"
                          " VALUES (?, ?, ?, ?)", (member.app["id"], kind, dumps(data), now)).lastrowid


def _reload(svc, record_id):
    row = svc.db.execute("SELECT * FROM app_records WHERE id = ?", (record_id,)).fetchone()
    data = loads(row["data"], {})
    return listed(row, data if isinstance(data, dict) else {})


# Validation --------------------------------------------------------------------------------------

def _name(body, required=True):
    value = body.get("name")
    if value is None and not required:
        return None
    if not isinstance(value, str) or not value.strip():
        raise ApiError(400, "Variable name is required.", "NAME_REQUIRED", field="name")
    value = value.strip()
    if len(value) > NAME_MAX or any(ord(ch) < 32 or ch == "\x7f" for ch in value):
        raise ApiError(400, "Variable names are at most %d characters, without control"
                       " characters." % NAME_MAX, "INVALID_NAME", field="name")
    return value


def _text(body, name, limit):
    value = body.get(name, "")
    if value is None:
        value = ""
    if not isinstance(value, str):
        raise ApiError(400, "%s must be text." % name, "INVALID_FIELD", field=name)
    if len(value) > limit:
        raise ApiError(400, "%s is too long." % name, "INVALID_FIELD", field=name)
    return value


def _names(body, name):
    value = body.get(name, [])
    if not isinstance(value, list) or not all(isinstance(v, str) for v in value):
        raise ApiError(400, "%s must be a list of names." % name, "INVALID_FIELD", field=name)
    return list(dict.fromkeys(v.strip() for v in value if v.strip()))


def _flag(body, name):
    value = body.get(name)
    if not isinstance(value, bool):
        raise ApiError(400, "%s must be true or false." % name, "INVALID_FIELD", field=name)
    return value


def _access(body, data, partial):
    """Applies the access members of the body to data."""
    # Older clients send only "require_auth"; the row then keeps no access type.
    older = not partial and "access_type" not in body and "require_auth" in body
    if (not partial or "access_type" in body) and not older:
        access = body.get("access_type", "public")
        if access not in ACCESS_TYPES:
            raise ApiError(400, "access_type is one of %s." % ", ".join(ACCESS_TYPES),
                           "INVALID_ACCESS_TYPE", field="access_type")
        data["access_type"] = access
        data["require_auth"] = access != "public"
    if "require_auth" in body:
        data["require_auth"] = _flag(body, "require_auth")
    for name in ("allowed_roles", "allowed_subscriptions"):
        if name in body:
            data[name] = _names(body, name)
        elif not partial:
            data.setdefault(name, [])
    if "portal_access" in body:
        data["portal_access"] = _flag(body, "portal_access")
    elif not partial:
        data["portal_access"] = False


def _fields(fields, where):
    if not isinstance(fields, list):
        raise ApiError(400, "%s must be a list of fields." % where, "INVALID_SCHEMA")
    seen = set()
    for field in fields:
        if not isinstance(field, dict) or not isinstance(field.get("name"), str) \
                or not field["name"].strip():
            raise ApiError(400, "Every field of %s needs a name." % where, "INVALID_SCHEMA")
        if field["name"].lower() in seen:
            raise ApiError(400, "Duplicate field name %s." % field["name"], "INVALID_SCHEMA")
        seen.add(field["name"].lower())
        if field.get("type", "string") not in FIELD_TYPES:
            raise ApiError(400, "Unknown field type %r." % field.get("type"), "INVALID_SCHEMA")
        if "fields" in field:
            _fields(field["fields"], field["name"])


def _schema(value):
    """A schema as sent (None for none); refused when its shape is wrong."""
    if value is None:
        return None
    if not isinstance(value, dict) or value.get("type") not in ("array", "object"):
        raise ApiError(400, "schema.type is array or object.", "INVALID_SCHEMA")
    if "arrayKey" in value and not isinstance(value["arrayKey"], str):
        raise ApiError(400, "schema.arrayKey must be text.", "INVALID_SCHEMA")
    item_schema = value.get("itemSchema", {})
    if not isinstance(item_schema, dict):
        raise ApiError(400, "schema.itemSchema must be an object.", "INVALID_SCHEMA")
    _fields(item_schema.get("fields", []), "the schema")
    return value


def _document(text):
    if not isinstance(text, str):
        raise ApiError(400, "value must be JSON text.", "INVALID_VALUE", field="value")
    if len(text) > VALUE_MAX:
        raise ApiError(400, "value is larger than 4 MiB.", "VALUE_TOO_LARGE", field="value")
    try:
        return json.loads(text)
    except (ValueError, RecursionError):
        raise ApiError(400, "value is not valid JSON.", "INVALID_VALUE", field="value")


# Global variables and definitions ----------------------------------------------------------------

def _apply(kind, body, data, partial):
    if kind == "variable":
        if not partial or "value" in body:
            data["value"] = body.get("value", "")
        if not partial or "note" in body:
            data["note"] = _text(body, "note", NOTE_MAX).strip()
        _access(body, data, partial)
    else:
        if not partial or "default_value" in body:
            data["default_value"] = body.get("default_value", "")
        if "value" in body:  # the older member, read when there is no default
            data["value"] = body["value"]


def _adder(kind):
    def add(svc, req):
        member = membership(svc, req.params["app_id"], req.user)
        member.require(KINDS[kind][0])
        name = _name(req.body)
        if _name_taken(svc, member, kind, name):
            raise ApiError(409, "A variable named %s already exists." % name, "VARIABLE_EXISTS")
        data = {"name": name}
        _apply(kind, req.body, data, partial=False)
        record_id = _insert(svc, member, kind, data)
        activity.audit(svc, member.app["id"], req.user, "create", kind, name)
        return ok("%s added." % KINDS[kind][1], variable=_reload(svc, record_id))
    return add


def _editor(kind):
    def edit(svc, req):
        member = membership(svc, req.params["app_id"], req.user)
        member.require(KINDS[kind][0])
        row, data = _find(svc, member, kind, req.params["name"])
        name = _name(req.body, required=False)
        if name is not None and name != data.get("name"):
            if _name_taken(svc, member, kind, name, except_id=row["id"]):
                raise ApiError(409, "A variable named %s already exists." % name,
                               "VARIABLE_EXISTS")
            data["name"] = name
        _apply(kind, req.body, data, partial=True)
        _save(svc, row["id"], data)
        renamed = {"renamed_from": req.params["name"]} if data["name"] != req.params["name"] else {}
        activity.audit(svc, member.app["id"], req.user, "update", kind, data["name"], **renamed)
        return ok("%s updated." % KINDS[kind][1], variable=_reload(svc, row["id"]))
    return edit


def _deleter(kind):
    def delete(svc, req):
        member = membership(svc, req.params["app_id"], req.user)
        member.require(KINDS[kind][0])
        key = req.params["key" if kind == "data_variable" else "name"]
        row, data = _find(svc, member, kind, key, by_id=kind == "data_variable")
        svc.db.execute("DELETE FROM app_records WHERE id = ?", (row["id"],))
        activity.audit(svc, member.app["id"], req.user, "delete", kind, data.get("name", key))
        return ok("%s deleted." % KINDS[kind][1])
    return delete


# Data variables ----------------------------------------------------------------------------------

def _data_var(svc, req):
    member = membership(svc, req.params["app_id"], req.user)
    member.require("can_edit_data_variables")
    row, data = _find(svc, member, "data_variable", req.params["key"], by_id=True)
    return member, row, data


def add_data(svc, req):
    member = membership(svc, req.params["app_id"], req.user)
    member.require("can_edit_data_variables")
    name = _name(req.body)
    if _name_taken(svc, member, "data_variable", name):
        raise ApiError(409, "A data variable named %s already exists." % name, "VARIABLE_EXISTS")
    value = req.body.get("value", '{"items":[]}')
    _document(value)
    data = {"name": name, "value": value}
    _access(req.body, data, partial=False)
    schema = _schema(req.body.get("schema"))
    if schema is not None:
        data["schema"] = schema
    record_id = _insert(svc, member, "data_variable", data)
    activity.audit(svc, member.app["id"], req.user, "create", "data_variable", name)
    return ok("Data variable created.", variable=_reload(svc, record_id))


def edit_data(svc, req):
    member, row, data = _data_var(svc, req)
    name = _name(req.body, required=False)
    if name is not None and name != data.get("name"):
        if _name_taken(svc, member, "data_variable", name, except_id=row["id"]):
            raise ApiError(409, "A data variable named %s already exists." % name,
                           "VARIABLE_EXISTS")
        data["name"] = name
    if "value" in req.body:
        _document(req.body["value"])
        data["value"] = req.body["value"]
    _access(req.body, data, partial=True)
    if "schema" in req.body:
        schema = _schema(req.body["schema"])
        if schema is None:
            data.pop("schema", None)
        else:
            data["schema"] = schema
    _save(svc, row["id"], data)
    activity.audit(svc, member.app["id"], req.user, "update", "data_variable", data["name"])
    return ok("Data variable updated.", variable=_reload(svc, row["id"]))


def _array_key(data):
    schema = data.get("schema")
    key = schema.get("arrayKey") if isinstance(schema, dict) else None
    return key.strip() if isinstance(key, str) and key.strip() else "items"


def _infer(values):
    """Fields from sample objects: the first 50, members in order of first appearance; nested
    objects get their own fields."""
    fields = []
    for value in values[:50]:
        if not isinstance(value, dict):
            continue
        for name, member in value.items():
            if any(f["name"] == name for f in fields):
                continue
            field = {"name": name, "type": "string", "required": False}
            if isinstance(member, bool):
                field["type"] = "boolean"
            elif isinstance(member, (int, float)):
                field["type"] = "number"
            elif isinstance(member, str) and member.lower().startswith(("http://", "https://")):
                field["type"] = "url"
            elif isinstance(member, str) and len(member) > 120:
                field["type"] = "textarea"
            elif isinstance(member, dict):
                field["type"] = "object"
                field["fields"] = _infer([member])
            fields.append(field)
    return fields


def detect_schema(svc, req):
    member, row, data = _data_var(svc, req)
    document = loads(data.get("value"), None) if isinstance(data.get("value"), str) \
        else data.get("value")
    if isinstance(document, list):
        schema = {"type": "array", "arrayKey": "items", "itemSchema": {"fields": _infer(document)}}
    elif isinstance(document, dict):
        key = _array_key(data)
        if not isinstance(document.get(key), list):
            key = next((k for k, v in document.items() if isinstance(v, list)), None)
        if key is None:
            schema = {"type": "object", "itemSchema": {"fields": _infer([document])}}
        else:
            schema = {"type": "array", "arrayKey": key,
                      "itemSchema": {"fields": _infer(document[key])}}
    else:
        schema = None
    if schema is None or not schema["itemSchema"]["fields"]:
        raise ApiError(400, "There is no data to detect a schema from.", "NOTHING_TO_DETECT")
    data["schema"] = schema
    _save(svc, row["id"], data)
    activity.audit(svc, member.app["id"], req.user, "update", "data_variable", data["name"],
                   operation="detect_schema")
    return ok("Schema detected.", schema=schema, variable=_reload(svc, row["id"]))


# Items -------------------------------------------------------------------------------------------

def _items(data):
    """(document, items list) of a data variable that holds a list; the list is part of the
    document, so changing it changes the document."""
    schema = data.get("schema")
    if isinstance(schema, dict) and schema.get("type") == "object":
        raise ApiError(400, "This data variable holds a single object, not a list of items.",
                       "NOT_A_LIST")
    document = loads(data.get("value"), None) if isinstance(data.get("value"), str) \
        else data.get("value")
    if isinstance(document, list):
        return document, document
    if document is None:
        document = {}
    if not isinstance(document, dict):
        raise ApiError(400, "This data variable holds no list of items.", "NOT_A_LIST")
    key = _array_key(data)
    if key not in document:
        document[key] = []
    if not isinstance(document[key], list):
        raise ApiError(400, "%s is not a list." % key, "NOT_A_LIST")
    return document, document[key]


def _store_items(svc, member, req, row, data, document, operation, **details):
    text = dumps(document)
    if len(text) > VALUE_MAX:
        raise ApiError(400, "The data variable would be larger than 4 MiB.", "VALUE_TOO_LARGE")
    data["value"] = text
    _save(svc, row["id"], data)
    activity.audit(svc, member.app["id"], req.user, "update", "data_variable", data["name"],
                   operation=operation, **details)


def _required_missing(fields, item, prefix=""):
    if not isinstance(fields, list):
        return None
    for field in fields:
        if not isinstance(field, dict):
            continue
        name = field.get("name", "")
        value = item.get(name) if isinstance(item, dict) else None
        if field.get("type") == "object":
            missing = _required_missing(field.get("fields"), value, prefix + name + ".")
            if missing:
                return missing
        elif field.get("required") is True and (value is None or
                                               (isinstance(value, str) and not value.strip())):
            return prefix + name
    return None


def _item(data, body):
    if "item" not in body:
        raise ApiError(400, "item is required.", "ITEM_REQUIRED", field="item")
    item = body["item"]
    schema = data.get("schema")
    fields = schema.get("itemSchema", {}).get("fields") if isinstance(schema, dict) else None
    missing = _required_missing(fields, item)
    if missing:
        raise ApiError(400, "%s is required." % missing, "MISSING_FIELD", field=missing)
    return item


def _index(text, items, name="index"):
    if isinstance(text, bool) or not isinstance(text, (int, str)):
        raise ApiError(400, "%s must be a whole number." % name, "INVALID_INDEX", field=name)
    if isinstance(text, str):
        if not (text.isascii() and text.isdigit()):
            raise ApiError(400, "%s must be a whole number." % name, "INVALID_INDEX", field=name)
        text = int(text)
    if not 0 <= text < len(items):
        raise ApiError(404, "There is no item %d." % text, "ITEM_NOT_FOUND", field=name)
    return text


def add_item(svc, req):
    member, row, data = _data_var(svc, req)
    document, items = _items(data)
    items.append(_item(data, req.body))
    _store_items(svc, member, req, row, data, document, "add_item", index=len(items) - 1)
    return ok("Item added.", variable=_reload(svc, row["id"]))


def edit_item(svc, req):
    member, row, data = _data_var(svc, req)
    document, items = _items(data)
    index = _index(req.params["index"], items)
    items[index] = _item(data, req.body)
    _store_items(svc, member, req, row, data, document, "update_item", index=index)
    return ok("Item updated.", variable=_reload(svc, row["id"]))


def delete_item(svc, req):
    member, row, data = _data_var(svc, req)
    document, items = _items(data)
    index = _index(req.params["index"], items)
    del items[index]
    _store_items(svc, member, req, row, data, document, "delete_item", index=index)
    return ok("Item deleted.", variable=_reload(svc, row["id"]))


def reorder_items(svc, req):
    member, row, data = _data_var(svc, req)
    document, items = _items(data)
    source = _index(req.body.get("from_index"), items, "from_index")
    target = _index(req.body.get("to_index"), items, "to_index")
    items.insert(target, items.pop(source))
    _store_items(svc, member, req, row, data, document, "reorder_items", from_index=source,
                 to_index=target)
    return ok("Items reordered.", variable=_reload(svc, row["id"]))


# Banner images -----------------------------------------------------------------------------------

def _image_type(data):
    if data.startswith(b"\x89PNG\r\n\x1a\n"):
        return "png", "image/png"
    if data.startswith(b"\xff\xd8\xff"):
        return "jpg", "image/jpeg"
    return None, None


def upload_banner(svc, req):
    member, row, data = _data_var(svc, req)
    text = req.body.get("image_base64")
    if not isinstance(text, str) or not text:
        raise ApiError(400, "image_base64 is required.", "IMAGE_REQUIRED", field="image_base64")
    if len(text) > (BANNER_MAX + 2) // 3 * 4:
        raise ApiError(400, "Banner images are at most 4 MiB.", "IMAGE_TOO_LARGE")
    try:
        image = base64.b64decode(text, validate=True)
    except (binascii.Error, ValueError):
        raise ApiError(400, "image_base64 is not valid base64.", "INVALID_IMAGE")
    if len(image) > BANNER_MAX:
        raise ApiError(400, "Banner images are at most 4 MiB.", "IMAGE_TOO_LARGE")
    extension, content_type = _image_type(image)
    if extension is None:
        raise ApiError(400, "Banner images are PNG or JPEG files.", "INVALID_IMAGE")
    svc.db.execute(IMAGES_TABLE)
    file = "%s.%s" % (hashlib.sha256(image).hexdigest()[:32], extension)
    svc.db.execute("INSERT OR IGNORE INTO catalog_images (file, app_id, content_type, data,"
                   " created_at) VALUES (?, ?, ?, ?, ?)",
                   (file, member.app["id"], content_type, image, svc.now()))
    activity.audit(svc, member.app["id"], req.user, "create", "banner_image", file,
                   data_variable=data.get("name", ""))
    return ok("Banner uploaded.", path="/api/catalog-images/" + file)


def catalog_image(svc, req):
    svc.db.execute(IMAGES_TABLE)
    found = svc.db.execute("SELECT content_type, data FROM catalog_images WHERE file = ?",
                           (req.params["file"],)).fetchone()
    if found is None:
        raise ApiError(404, "Image not found.", "NOT_FOUND")
    return Response(200, bytes(found["data"]), found["content_type"],
                    {"Cache-Control": "public, max-age=86400"})


# Demo data ---------------------------------------------------------------------------------------

PRODUCTS = ("Starter Pack", "Pro Toolkit", "Soundtrack", "Artbook", "Season Pass", "Skin Bundle",
            "Map Editor", "Cloud Saves")
FAQ = (("How do I reset my HWID?", "Open the portal and choose Reset under Devices."),
       ("Where is my licence key?", "It is in the e-mail sent after your purchase."),
       ("Can I use two machines?", "Pro keys allow two devices; Basic keys one."))


def seed_demo(svc, app_id, rng):
    """A catalogue with a schema (banners, prices, nested details), a single settings object and
    an unschemed FAQ list for the application, from the caller's generator."""
    base = getattr(svc, "public_url", "")
    products = []
    for n, title in enumerate(PRODUCTS):
        slug = title.lower().replace(" ", "-")
        products.append({
            "title": title, "price": round(rng.uniform(2, 60), 2), "sku": "SKU-%04d" % (n + 101),
            "bannerUrl": "%s/media/apps/%s.png" % (base, slug) if base else "",
            "in_stock": rng.random() < 0.8,
            "details": {"platform": rng.choice(("Windows", "Windows, Linux")),
                        "size_mb": rng.randrange(20, 900)}})
    fields = [{"name": "title", "type": "string", "required": True},
              {"name": "price", "type": "number", "required": True},
              {"name": "sku", "type": "string", "required": False},
              {"name": "bannerUrl", "type": "url", "required": False},
              {"name": "in_stock", "type": "boolean", "required": False},
              {"name": "details", "type": "object", "required": False,
               "fields": [{"name": "platform", "type": "string", "required": False},
                          {"name": "size_mb", "type": "number", "required": False}]}]
    at = svc.now() - rng.randrange(3, 40) * 86400
    records = [
        {"name": "products", "access_type": "subscriptions", "require_auth": True,
         "allowed_subscriptions": ["pro", "lifetime"], "portal_access": True,
         "value": dumps({"items": products}),
         "schema": {"type": "array", "arrayKey": "items", "itemSchema": {"fields": fields}}},
        {"name": "launcher_settings", "access_type": "authenticated", "require_auth": True,
         "value": dumps({"update_channel": "stable", "max_downloads": 3, "telemetry": False}),
         "schema": {"type": "object", "itemSchema": {"fields": [
             {"name": "update_channel", "type": "string", "required": True},
             {"name": "max_downloads", "type": "number", "required": False},
             {"name": "telemetry", "type": "boolean", "required": False}]}}},
        {"name": "faq", "access_type": "public", "require_auth": False,
         "value": dumps({"items": [{"question": q, "answer": a} for q, a in FAQ]})},
    ]
    for data in records:
        svc.db.execute("INSERT INTO app_records (app_id, kind, data, created_at)"
                       " VALUES (?, 'data_variable', ?, ?)", (app_id, dumps(data), at))
