"""The end-user chat of an application as the dashboard's Chat tab moderates it.

The chat lives in app_records rows of these kinds (one JSON row each; the row's created_at is the
moment of the message, mute, pattern...):
  chat_room          {"slug": "global" or null, "name", "topic"}; the room's id is "global" for the
                     global room, else the row id (a number)
  chat_participant   {"key" (absent for guests), "public_id", "username", "display_name"}
  chat_message       {"room": room id as text, "participant": the participant's key, "content",
                     "reply_to": a message's row id or null}
  chat_mute          {"participant", "reason", "room" ("" for every room), "legacy"}; a legacy
                     mute reports its reason as "mute_reason", as the older service did
  chat_pattern       {"pattern", "flags", "active", "notes", "keyed_by_pattern"}; a pattern
                     stored by the older service has no id in answers and is addressed by its text
  chat_blocked_role  {"role"}

A participant is named in paths by its "key", or by its "public_id" when it has none.

GET ".../chat" answers the snapshot at the top level: "rooms" (each with its newest `limit`
messages, newest first, and its 50 most recent participants), "summary", "muted_participants",
"blocked_patterns" and "blocked_roles". Changes answer the new snapshot wrapped in "chat", except:
deleting one message answers no snapshot (the client loads it again), and the blocked-role
changes answer only "blocked_roles". "limit" travels as query text on GET and DELETE and as a
JSON number in bodies; anything else is refused.

Reading takes can_view_chat or can_edit_chat; every change takes can_edit_chat.
"""

import re

from . import activity
from .clock import iso
from .framing import ApiError, ok
from .permissions import membership
from .store import dumps, loads

VIEW = ("can_view_chat", "can_edit_chat")
EDIT = ("can_edit_chat",)
GLOBAL = "global"
LIMIT_DEFAULT = 75
LIMIT_MAX = 1000
PARTICIPANTS_SHOWN = 50
NAME_MAX = 64
TOPIC_MAX = 200
REASON_MAX = 200
PATTERN_MAX = 500
NOTES_MAX = 500
FLAGS = "gimsuy"
PREVIEW = 60
_ROLE = re.compile(r"^[a-z0-9_-]{1,32}$")


def register(router):
    base = "/api/applications/{app_id}/chat"
    router.add("GET", base, snapshot, auth=True)
    router.add("POST", base + "/rooms", create_room, auth=True)
    router.add("DELETE", base + "/rooms/{room}", delete_room, auth=True)
    router.add("DELETE", base + "/messages", clear_room, auth=True)
    router.add("DELETE", base + "/messages/{message}", delete_message, auth=True)
    router.add("POST", base + "/participants/{participant}/mute", mute, auth=True)
    router.add("DELETE", base + "/participants/{participant}/mute", unmute, auth=True)
    router.add("DELETE", base + "/participants/{participant}/messages", purge, auth=True)
    router.add("POST", base + "/filters", add_pattern, auth=True)
    router.add("PATCH", base + "/filters/{pattern}", change_pattern, auth=True)
    router.add("DELETE", base + "/filters/{pattern}", delete_pattern, auth=True)
    router.add("POST", base + "/blocked-roles", block_role, auth=True)
    router.add("DELETE", base + "/blocked-roles/{role}", unblock_role, auth=True)


# ---- state --------------------------------------------------------------------------------------

class Chat:
    """One application's chat, read once per request."""

    def __init__(self, svc, app_id):
        self.svc = svc
        self.app_id = app_id
        self.rows = {}
        for row in svc.db.execute("SELECT id, kind, data, created_at FROM app_records"
                                  " WHERE app_id = ? AND kind LIKE 'chat\\_%' ESCAPE '\\'"
                                  " ORDER BY id", (app_id,)):
            data = loads(row["data"], {})
            if isinstance(data, dict):
                self.rows.setdefault(row["kind"], []).append((row["id"], data, row["created_at"]))

    def of(self, kind):
        return self.rows.get(kind, [])

    def rooms(self):
        return [(room_id(rid, data), rid, data) for rid, data, _ in self.of("chat_room")]

    def room(self, text):
        for ident, rid, data in self.rooms():
            if str(ident) == text:
                return ident, rid, data
        return None

    def participants(self):
        return {participant_key(data): data for _, data, _ in self.of("chat_participant")}

    def mutes(self):
        return self.of("chat_mute")

    def muted_in(self, key, room):
        return any(m["participant"] == key and m.get("room", "") in ("", room)
                   for _, m, _ in self.mutes())

    def patterns(self):
        return self.of("chat_pattern")

    def pattern(self, text):
        for rid, data, at in self.patterns():
            if str(rid) == text or data.get("pattern") == text:
                return rid, data, at
        return None


def room_id(rid, data):
    return GLOBAL if data.get("slug") == GLOBAL else rid


def participant_key(data):
    return str(data.get("key") or data.get("public_id") or "")


def insert(svc, app_id, kind, data, at):
    return svc.db.execute("INSERT INTO app_records (app_id, kind, data, created_at)"
                          " VALUES (?, ?, ?, ?)", (app_id, kind, dumps(data), at)).lastrowid


def delete_rows(svc, ids):
    for rid in ids:
        svc.db.execute("DELETE FROM app_records WHERE id = ?", (rid,))


# ---- the snapshot -------------------------------------------------------------------------------

def build(svc, app_id, limit):
    chat = Chat(svc, app_id)
    people = chat.participants()
    messages = chat.of("chat_message")
    by_id = {rid: (data, at) for rid, data, at in messages}
    rooms = []
    senders = set()
    for ident, _, data in chat.rooms():
        inside = [(rid, m, at) for rid, m, at in messages if m.get("room") == str(ident)]
        inside.sort(key=lambda item: (item[2], item[0]), reverse=True)
        seen = {}
        for _, m, at in inside:
            key = m.get("participant", "")
            senders.add(key)
            entry = seen.setdefault(key, {"count": 0, "last": at})
            entry["count"] += 1
        recent = [message_record(chat, people, by_id, rid, m, at, str(ident))
                  for rid, m, at in inside[:limit]]
        ordered = sorted(seen.items(), key=lambda item: item[1]["last"], reverse=True)
        shown = [participant_record(people.get(key, {"key": key}), chat.muted_in(key, str(ident)),
                                    info["count"], info["last"])
                 for key, info in ordered[:PARTICIPANTS_SHOWN]]
        rooms.append({"id": ident, "name": data.get("name", ""), "topic": data.get("topic", ""),
                      "message_count": len(inside), "recent_messages": recent,
                      "latest_message_at": iso(inside[0][2]) if inside else None,
                      "participants": shown, "participant_count": len(seen)})
    muted = [mute_record(people, m, at) for _, m, at in chat.mutes()]
    patterns = [pattern_record(rid, p) for rid, p, _ in chat.patterns()]
    roles = [r.get("role", "") for _, r, _ in chat.of("chat_blocked_role")]
    return {"rooms": rooms,
            "summary": {"total_messages": len(messages), "room_count": len(rooms),
                        "unique_participants": len(senders)},
            "muted_participants": muted, "blocked_patterns": patterns, "blocked_roles": roles}


def shown_name(person):
    return person.get("display_name") or person.get("username") or participant_key(person)


def message_record(chat, people, by_id, rid, m, at, room):
    key = m.get("participant", "")
    person = people.get(key, {})
    record = {"id": rid, "participant_key": key,
              "sender": {"display_name": person.get("display_name", ""),
                         "username": person.get("username", "")},
              "sender_muted": chat.muted_in(key, room), "created_at": iso(at),
              "content": m.get("content", "")}
    replied = by_id.get(m.get("reply_to"))
    if replied is not None:
        text = replied[0].get("content", "")
        record["reply_to"] = {
            "author": shown_name(people.get(replied[0].get("participant", ""), {})),
            "preview": text if len(text) <= PREVIEW else text[:PREVIEW - 3] + "..."}
    return record


def participant_record(person, muted, count, last):
    record = {"public_id": person.get("public_id", ""), "username": person.get("username", ""),
              "display_name": person.get("display_name", ""), "muted": muted,
              "message_count": count, "last_message_at": iso(last)}
    if person.get("key"):
        record["key"] = person["key"]
    return record


def mute_record(people, m, at):
    key = m.get("participant", "")
    person = people.get(key, {})
    record = {"key": key, "label": shown_name(person) if person else key,
              "display_name": person.get("display_name", ""),
              "username": person.get("username", ""), "muted_at": iso(at)}
    if m.get("room"):
        record["room"] = m["room"]
    record["mute_reason" if m.get("legacy") else "reason"] = m.get("reason", "")
    return record


def pattern_record(rid, p):
    record = {"pattern": p.get("pattern", ""), "flags": p.get("flags", ""),
              "active": p.get("active", True), "notes": p.get("notes", "")}
    if not p.get("keyed_by_pattern"):
        record = dict({"id": rid}, **record)
    return record


# ---- request checks -----------------------------------------------------------------------------

def _member(svc, req, rights):
    member = membership(svc, req.params["app_id"], req.user)
    member.require(*rights)
    return member


def query_limit(req):
    text = req.query.get("limit", "")
    if text == "":
        return LIMIT_DEFAULT
    if not (text.isascii() and text.isdigit()) or not 1 <= int(text) <= LIMIT_MAX:
        raise ApiError(400, "limit must be a whole number from 1 to %d." % LIMIT_MAX,
                       "INVALID_LIMIT")
    return int(text)


def body_limit(req):
    value = req.body.get("limit", LIMIT_DEFAULT)
    if isinstance(value, float) and value.is_integer():
        value = int(value)
    if not isinstance(value, int) or isinstance(value, bool) or not 1 <= value <= LIMIT_MAX:
        raise ApiError(400, "limit must be a number from 1 to %d." % LIMIT_MAX, "INVALID_LIMIT")
    return value


def optional_text(req, name, most):
    value = req.body.get(name, "")
    if not isinstance(value, str):
        raise ApiError(400, "%s must be text." % name, "INVALID_FIELD", field=name)
    value = value.strip()
    if len(value) > most:
        raise ApiError(400, "%s is too long (at most %d characters)." % (name, most),
                       "INVALID_FIELD", field=name)
    return value


def changed(svc, member, limit, message, **fields):
    return ok(message, chat=build(svc, member.app["id"], limit), **fields)


def participant_of(chat, text):
    person = chat.participants().get(text)
    if person is None:
        raise ApiError(404, "Participant not found.", "PARTICIPANT_NOT_FOUND")
    return text, person


# ---- reading ------------------------------------------------------------------------------------

def snapshot(svc, req):
    member = _member(svc, req, VIEW)
    return ok(**build(svc, member.app["id"], query_limit(req)))


# ---- rooms and messages -------------------------------------------------------------------------

def create_room(svc, req):
    member = _member(svc, req, EDIT)
    limit = body_limit(req)
    name = optional_text(req, "name", NAME_MAX)
    if not name:
        raise ApiError(400, "Room name is required.", "MISSING_FIELDS", field="name")
    topic = optional_text(req, "topic", TOPIC_MAX)
    app_id = member.app["id"]
    chat = Chat(svc, app_id)
    if any(data.get("name", "").lower() == name.lower() for _, _, data in chat.rooms()):
        raise ApiError(409, "A room with that name exists.", "ROOM_EXISTS")
    rid = insert(svc, app_id, "chat_room", {"slug": None, "name": name, "topic": topic},
                 svc.now())
    activity.audit(svc, app_id, req.user, "create", "chat_room", rid, name=name)
    return changed(svc, member, limit, "Room created", room_id=rid)


def room_or_404(chat, text):
    found = chat.room(text)
    if found is None:
        raise ApiError(404, "Room not found.", "ROOM_NOT_FOUND")
    return found


def messages_where(chat, test):
    return [rid for rid, m, _ in chat.of("chat_message") if test(m)]


def delete_room(svc, req):
    member = _member(svc, req, EDIT)
    limit = query_limit(req)
    chat = Chat(svc, member.app["id"])
    ident, rid, data = room_or_404(chat, req.params["room"])
    if ident == GLOBAL:
        raise ApiError(400, "The global room cannot be deleted.", "GLOBAL_ROOM")
    delete_rows(svc, messages_where(chat, lambda m: m.get("room") == str(ident)) + [rid])
    delete_rows(svc, [mid for mid, m, _ in chat.mutes() if m.get("room") == str(ident)])
    activity.audit(svc, member.app["id"], req.user, "delete", "chat_room", rid,
                   name=data.get("name", ""))
    return changed(svc, member, limit, "Room deleted")


def clear_room(svc, req):
    member = _member(svc, req, EDIT)
    limit = query_limit(req)
    text = req.query.get("room", "")
    if not text:
        raise ApiError(400, "Name the room to clear.", "MISSING_ROOM")
    chat = Chat(svc, member.app["id"])
    ident, _, _ = room_or_404(chat, text)
    removed = messages_where(chat, lambda m: m.get("room") == str(ident))
    delete_rows(svc, removed)
    activity.audit(svc, member.app["id"], req.user, "delete", "chat_messages", ident,
                   removed_count=len(removed))
    return changed(svc, member, limit, "Room cleared", removed_count=len(removed))


def delete_message(svc, req):
    member = _member(svc, req, EDIT)
    query_limit(req)
    chat = Chat(svc, member.app["id"])
    room = req.query.get("room", "")
    text = req.params["message"]
    for rid, m, _ in chat.of("chat_message"):
        if str(rid) == text and (not room or m.get("room") == room):
            delete_rows(svc, [rid])
            activity.audit(svc, member.app["id"], req.user, "delete", "chat_message", rid,
                           room=m.get("room", ""))
            return ok("Message deleted")
    raise ApiError(404, "Message not found.", "MESSAGE_NOT_FOUND")


# ---- participants -------------------------------------------------------------------------------

def mute(svc, req):
    member = _member(svc, req, EDIT)
    limit = body_limit(req)
    reason = optional_text(req, "reason", REASON_MAX)
    room = req.body.get("room", "")
    if not isinstance(room, str):
        raise ApiError(400, "room must be text.", "INVALID_FIELD", field="room")
    chat = Chat(svc, member.app["id"])
    key, person = participant_of(chat, req.params["participant"])
    if room:
        room = str(room_or_404(chat, room)[0])
    if any(m["participant"] == key and m.get("room", "") in ("", room) for _, m, _ in chat.mutes()):
        raise ApiError(409, "This participant is already muted.", "ALREADY_MUTED")
    insert(svc, member.app["id"], "chat_mute",
           {"participant": key, "reason": reason, "room": room}, svc.now())
    activity.audit(svc, member.app["id"], req.user, "create", "chat_mute", key,
                   name=shown_name(person), reason=reason, room=room)
    return changed(svc, member, limit, "Participant muted")


def unmute(svc, req):
    member = _member(svc, req, EDIT)
    limit = query_limit(req)
    chat = Chat(svc, member.app["id"])
    key = req.params["participant"]
    found = [rid for rid, m, _ in chat.mutes() if m.get("participant") == key]
    if not found:
        raise ApiError(404, "This participant is not muted.", "NOT_MUTED")
    delete_rows(svc, found)
    activity.audit(svc, member.app["id"], req.user, "delete", "chat_mute", key)
    return changed(svc, member, limit, "Participant unmuted")


def purge(svc, req):
    member = _member(svc, req, EDIT)
    limit = query_limit(req)
    chat = Chat(svc, member.app["id"])
    key, _ = participant_of(chat, req.params["participant"])
    room = req.query.get("room", "")
    if room:
        room = str(room_or_404(chat, room)[0])
    removed = messages_where(chat, lambda m: m.get("participant") == key and
                             (not room or m.get("room") == room))
    delete_rows(svc, removed)
    activity.audit(svc, member.app["id"], req.user, "delete", "chat_messages", key,
                   removed_count=len(removed), room=room)
    return changed(svc, member, limit, "Messages purged", removed_count=len(removed))


# ---- blocked patterns ---------------------------------------------------------------------------

def checked_pattern(req, current=None):
    """The pattern fields of a body over the current ones: pattern compiled with its flags."""
    data = dict(current or {"flags": "i", "active": True, "notes": ""})
    if "pattern" in req.body or current is None:
        pattern = req.body.get("pattern")
        if not isinstance(pattern, str) or not pattern.strip():
            raise ApiError(400, "Pattern is required.", "MISSING_FIELDS", field="pattern")
        if len(pattern) > PATTERN_MAX:
            raise ApiError(400, "The pattern is too long.", "INVALID_PATTERN", field="pattern")
        data["pattern"] = pattern.strip()
    if "flags" in req.body:
        flags = req.body["flags"]
        if not isinstance(flags, str) or any(f not in FLAGS for f in flags.strip()) or \
                len(set(flags.strip())) != len(flags.strip()):
            raise ApiError(400, "Flags may hold each of %s once." % FLAGS, "INVALID_FLAGS",
                           field="flags")
        data["flags"] = flags.strip()
    if "active" in req.body:
        if not isinstance(req.body["active"], bool):
            raise ApiError(400, "active must be true or false.", "INVALID_FIELD", field="active")
        data["active"] = req.body["active"]
    if "notes" in req.body:
        data["notes"] = optional_text(req, "notes", NOTES_MAX)
    options = 0
    for flag, bit in (("i", re.IGNORECASE), ("m", re.MULTILINE), ("s", re.DOTALL)):
        if flag in data["flags"]:
            options |= bit
    try:
        re.compile(data["pattern"], options)
    except re.error as error:
        raise ApiError(400, "Invalid regular expression: %s." % error, "INVALID_PATTERN",
                       field="pattern") from None
    return data


def add_pattern(svc, req):
    member = _member(svc, req, EDIT)
    limit = body_limit(req)
    data = checked_pattern(req)
    chat = Chat(svc, member.app["id"])
    if any(p.get("pattern") == data["pattern"] for _, p, _ in chat.patterns()):
        raise ApiError(409, "That pattern is already blocked.", "PATTERN_EXISTS")
    rid = insert(svc, member.app["id"], "chat_pattern", data, svc.now())
    activity.audit(svc, member.app["id"], req.user, "create", "chat_filter", rid,
                   pattern=data["pattern"])
    return changed(svc, member, limit, "Chat filter saved", pattern=pattern_record(rid, data))


def pattern_or_404(chat, text):
    found = chat.pattern(text)
    if found is None:
        raise ApiError(404, "Chat filter not found.", "FILTER_NOT_FOUND")
    return found


def change_pattern(svc, req):
    member = _member(svc, req, EDIT)
    limit = body_limit(req)
    chat = Chat(svc, member.app["id"])
    rid, current, _ = pattern_or_404(chat, req.params["pattern"])
    data = checked_pattern(req, current)
    if any(p.get("pattern") == data["pattern"] and other != rid
           for other, p, _ in chat.patterns()):
        raise ApiError(409, "That pattern is already blocked.", "PATTERN_EXISTS")
    svc.db.execute("UPDATE app_records SET data = ? WHERE id = ?", (dumps(data), rid))
    activity.audit(svc, member.app["id"], req.user, "update", "chat_filter", rid,
                   pattern=data["pattern"], active=data["active"])
    return changed(svc, member, limit, "Chat filter saved")


def delete_pattern(svc, req):
    member = _member(svc, req, EDIT)
    limit = query_limit(req)
    chat = Chat(svc, member.app["id"])
    rid, data, _ = pattern_or_404(chat, req.params["pattern"])
    delete_rows(svc, [rid])
    activity.audit(svc, member.app["id"], req.user, "delete", "chat_filter", rid,
                   pattern=data.get("pattern", ""))
    return changed(svc, member, limit, "Chat filter deleted")


# ---- blocked roles ------------------------------------------------------------------------------

def blocked_roles(svc, app_id):
    return [r.get("role", "") for _, r, _ in Chat(svc, app_id).of("chat_blocked_role")]


def block_role(svc, req):
    member = _member(svc, req, EDIT)
    body_limit(req)
    role = req.body.get("role")
    if not isinstance(role, str) or not _ROLE.match(role):
        raise ApiError(400, "A role is 1 to 32 lower-case letters, digits, _ or -.",
                       "INVALID_ROLE", field="role")
    app_id = member.app["id"]
    if role in blocked_roles(svc, app_id):
        raise ApiError(409, "That role is already blocked.", "ROLE_ALREADY_BLOCKED")
    insert(svc, app_id, "chat_blocked_role", {"role": role}, svc.now())
    activity.audit(svc, app_id, req.user, "create", "chat_blocked_role", role)
    return ok("Role blocked", blocked_roles=blocked_roles(svc, app_id))


def unblock_role(svc, req):
    member = _member(svc, req, EDIT)
    query_limit(req)
    app_id = member.app["id"]
    role = req.params["role"]
    found = [rid for rid, r, _ in Chat(svc, app_id).of("chat_blocked_role")
             if r.get("role") == role]
    if not found:
        raise ApiError(404, "That role is not blocked.", "ROLE_NOT_BLOCKED")
    delete_rows(svc, found)
    activity.audit(svc, app_id, req.user, "delete", "chat_blocked_role", role)
    return ok("Role unblocked", blocked_roles=blocked_roles(svc, app_id))


# ---- demo data ----------------------------------------------------------------------------------

ROOMS = ((GLOBAL, "Global", "Everyone, everything"),
         (None, "Support", "Questions about installs and keys"),
         (None, "Announcements", "Release notes and downtime"),
         (None, "Trading", "Swap skins and configs"),
         (None, "Off-topic", ""))
LINES = ("Anyone else getting a black screen after the last update?",
         "Restarting the launcher fixed it for me.",
         "When does the next release land?",
         "Thanks for the quick fix!",
         "Is there a way to move my licence to a new PC?",
         "Use the HWID reset in the portal, it works once a day.",
         "The new theme looks great.",
         "Download speed is really slow from the EU mirror today.",
         "Can a moderator check my ticket? It has been three days.",
         "gg everyone, see you tonight",
         "Does the pro plan include the beta builds?",
         "I found a typo in the settings page, where do I report it?",
         "Selling cheap keys, message me",
         "Please keep trading in the trading room.",
         "Version 2.4.1 fixed the crash on start for me.",
         "How do I change my username?")
DISPLAY = ("Ava Stone", "Ben Rivers", "Cara Frost", "Dan Vale", "Eli Hart", "Fay Lane")


def seed_demo(svc, rng):
    """Rooms full of messages from many participants in Nebula Launcher (the global room holds
    hundreds), a smaller chat in Pixel Forge, mutes, patterns and a blocked role."""
    now = svc.now()
    for app_name, sizes in (("Nebula Launcher", (520, 140, 24, 90, 60)),
                            ("Pixel Forge", (80, 30, 6, 0, 12))):
        found = svc.db.execute("SELECT id FROM applications WHERE name = ?", (app_name,)).fetchone()
        if found is None:
            continue
        app_id = found["id"]
        customers = [r["username"] for r in svc.db.execute(
            "SELECT username FROM customers WHERE app_id = ? ORDER BY id", (app_id,))]
        if not customers:
            continue
        people = []
        for n, username in enumerate(customers[:70]):
            person = {"key": "cu_%04d" % (n + 1), "public_id": 1000 + n, "username": username,
                      "display_name": DISPLAY[n] if n < len(DISPLAY) else ""}
            people.append(person)
        for n in range(4):
            people.append({"public_id": "guest-%04d" % rng.randrange(10000), "username": "",
                           "display_name": "Guest %d" % (n + 1)})
        for person in people:
            insert(svc, app_id, "chat_participant", person, now - 200 * 86400)
        rooms = []
        for (slug, name, topic), size in zip(ROOMS, sizes):
            rid = insert(svc, app_id, "chat_room", {"slug": slug, "name": name, "topic": topic},
                         now - 180 * 86400)
            rooms.append((GLOBAL if slug else str(rid), size))
        for room, size in rooms:
            # Minutes to hours apart, the newest a little before now.
            gaps = [rng.randrange(60, 4 * 3600) for _ in range(size)]
            at = now - sum(gaps)
            previous = []
            for gap in gaps:
                at += gap
                person = rng.choice(people[:30] if rng.random() < 0.7 else people)
                reply = (previous[-rng.randrange(1, min(4, len(previous) + 1))]
                         if previous and rng.random() < 0.12 else None)
                mid = insert(svc, app_id, "chat_message",
                             {"room": room, "participant": participant_key(person),
                              "content": rng.choice(LINES), "reply_to": reply}, at - 120)
                previous.append(mid)
        mutes = ((people[7], "Spamming invite links", "", False),
                 (people[12], "Selling keys", rooms[3][0], False),
                 (people[-1], "Flooding", "", True))
        for person, reason, room, legacy in mutes[:3 if sizes[0] > 100 else 1]:
            insert(svc, app_id, "chat_mute", {"participant": participant_key(person),
                                              "reason": reason, "room": room, "legacy": legacy},
                   now - rng.randrange(3600, 20 * 86400))
        patterns = ((r"bad\s*word", "i", True, "Common insult", False),
                    (r"discord\.gg/\w+", "i", True, "Invite links", False),
                    (r"(cheap|free)\s+keys?", "i", False, "Key resellers", False),
                    (r"https?://bit\.ly/\S+", "", True, "", True))
        for pattern, flags, active, notes, old in patterns[:4 if sizes[0] > 100 else 2]:
            insert(svc, app_id, "chat_pattern",
                   {"pattern": pattern, "flags": flags, "active": active, "notes": notes,
                    "keyed_by_pattern": old}, now - rng.randrange(86400, 90 * 86400))
        insert(svc, app_id, "chat_blocked_role", {"role": "guest"}, now - 30 * 86400)
