"""devservice: the local stand-in of the Velmora Authentication service.

Speaks the service's REST API on loopback for the desktop client and its end-to-end tests. Python 3
standard library only; state in SQLite. Start it with `python3 -m devservice --port 0 --demo`.
"""
