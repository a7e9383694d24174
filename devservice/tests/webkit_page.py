"""Loads a page in WebKitGTK (the engine of the client's popups), clicks the captcha button once it
appears and prints the token the page received. Run under Xvfb:

    webkit_page.py url URL          open an address
    webkit_page.py html BASE FILE   show FILE's markup as if it were served at BASE
"""

import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("WebKit2", "4.1")
from gi.repository import GLib, Gtk, WebKit2  # noqa: E402

# The page's way of handing the token over; the client's popup installs the same shape.
SHIM = "window.chrome = {webview: {postMessage: function (m) { window.__posted = m; }}};"
CLICK = """(function () {
  var button = document.querySelector("button");
  if (!button) return "";
  button.click();
  return window.__posted || turnstile.getResponse(button.id) || "";
})()"""


def main(mode, target, markup_file=None):
    manager = WebKit2.UserContentManager()
    manager.add_script(WebKit2.UserScript.new(
        SHIM, WebKit2.UserContentInjectedFrames.TOP_FRAME,
        WebKit2.UserScriptInjectionTime.START, None, None))
    view = WebKit2.WebView.new_with_user_content_manager(manager)
    window = Gtk.Window()
    window.add(view)
    window.show_all()
    outcome = {"token": ""}

    def clicked(source, result, _):
        value = source.evaluate_javascript_finish(result).to_string()
        if value:
            outcome["token"] = value
            Gtk.main_quit()

    def poll():
        view.evaluate_javascript(CLICK, -1, None, None, None, clicked, None)
        return True

    GLib.timeout_add(100, poll)
    GLib.timeout_add_seconds(15, Gtk.main_quit)
    if mode == "html":
        with open(markup_file, encoding="utf-8") as handle:
            view.load_html(handle.read(), target)
    else:
        view.load_uri(target)
    Gtk.main()
    print(outcome["token"])
    return 0 if outcome["token"] else 1


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
