#include "WebKitPageScripts.h"

namespace Lanternfold::PageScripts {

namespace {

// Documents of the private schemes. WebKitGTK refuses navigations a page makes to file: addresses before any
// hook sees them, so links, form targets, frames and window.open with a file address are turned into the
// packaged scheme here. Media cannot play from a private scheme at all: sources pointing at packaged files or a
// mapped host go to the loopback relay, whichever way the page sets them (markup, src, setAttribute,
// new Audio()); the src and currentSrc getters keep answering with the page's own address form.
constexpr const char* DocumentScriptTemplate = R"JS((function () {
  'use strict';
  var relay = '@RELAY@', hosts = @HOSTS@;
  function resolve(value) { try { return new URL(value, document.baseURI); } catch (e) { return null; } }
  function isFile(u) { return u.protocol === 'file:' && (u.host === '' || u.host === 'localhost'); }
  function toPackaged(value) {
    var u = resolve(value);
    return u && isFile(u) ? 'lanternfold://app' + u.pathname + u.search + u.hash : value;
  }
  function toRelay(value) {
    var u = resolve(value);
    if (!u || !relay) return toPackaged(value);
    var tail = u.pathname + u.search;
    if ((u.protocol === 'lanternfold:' && u.host === 'app') || isFile(u)) return relay + 'file' + tail;
    if (u.protocol === 'lanternfold-folder:' || (u.protocol === 'https:' && hosts.indexOf(u.hostname) >= 0))
      return relay + 'host/' + u.hostname + tail;
    return value;
  }
  function fromRelay(value) {
    if (!relay || typeof value !== 'string' || value.lastIndexOf(relay, 0) !== 0) return value;
    var rest = value.slice(relay.length);
    if (rest.lastIndexOf('file/', 0) === 0) return 'lanternfold://app/' + rest.slice(5);
    if (rest.lastIndexOf('host/', 0) === 0) return 'lanternfold-folder://' + rest.slice(5);
    return value;
  }
  function isMedia(node) { return node instanceof HTMLMediaElement || node instanceof HTMLSourceElement; }
  function isFrame(node) { return node instanceof HTMLIFrameElement || node instanceof HTMLFrameElement; }
  function convert(node, value) { return isMedia(node) ? toRelay(value) : isFrame(node) ? toPackaged(value) : value; }
  function patch(proto, name, wrapSetter, wrapGetter) {
    var d = Object.getOwnPropertyDescriptor(proto, name);
    if (!d || !d.get) return;
    var desc = { configurable: true, enumerable: d.enumerable, get: wrapGetter ? function () { return fromRelay(d.get.call(this)); } : d.get };
    if (d.set) desc.set = wrapSetter ? function (v) { d.set.call(this, convert(this, String(v))); } : d.set;
    Object.defineProperty(proto, name, desc);
  }
  patch(HTMLMediaElement.prototype, 'src', true, true);
  patch(HTMLSourceElement.prototype, 'src', true, true);
  patch(HTMLMediaElement.prototype, 'currentSrc', false, true);
  patch(HTMLIFrameElement.prototype, 'src', true, false);
  var setAttribute = Element.prototype.setAttribute;
  Element.prototype.setAttribute = function (name, value) {
    if (String(name).toLowerCase() === 'src' && (isMedia(this) || isFrame(this))) value = convert(this, String(value));
    return setAttribute.call(this, name, value);
  };
  var NativeAudio = window.Audio;
  if (NativeAudio) {
    var Audio = function Audio(src) { return arguments.length ? new NativeAudio(toRelay(String(src))) : new NativeAudio(); };
    Audio.prototype = NativeAudio.prototype;
    window.Audio = Audio;
  }
  var nativeOpen = window.open;
  window.open = function (url) {
    var args = Array.prototype.slice.call(arguments);
    if (args.length && url !== undefined && url !== null) args[0] = toPackaged(String(url));
    return nativeOpen.apply(this, args);
  };
  function fix(element) {
    var value = element.getAttribute('src');
    if (!value) return;
    var converted = convert(element, value);
    if (converted !== value) setAttribute.call(element, 'src', converted);
  }
  function scan(node) {
    if (node.nodeType !== 1) return;
    if (isMedia(node) || isFrame(node)) fix(node);
    if (node.firstElementChild) {
      var list = node.querySelectorAll('audio[src],video[src],source[src],iframe[src],frame[src]');
      for (var i = 0; i < list.length; i++) fix(list[i]);
    }
  }
  new MutationObserver(function (records) {
    for (var i = 0; i < records.length; i++) {
      var r = records[i];
      if (r.type === 'attributes') { scan(r.target); continue; }
      for (var j = 0; j < r.addedNodes.length; j++) scan(r.addedNodes[j]);
    }
  }).observe(document, { subtree: true, childList: true, attributes: true, attributeFilter: ['src'] });
  // Links and forms, after the page's own handlers had their say.
  window.addEventListener('click', function (event) {
    if (event.defaultPrevented || event.button !== 0 || !event.target || !event.target.closest) return;
    var link = event.target.closest('a[href], area[href]');
    var u = link && resolve(link.getAttribute('href'));
    if (!u || !isFile(u) || link.hasAttribute('download')) return;
    event.preventDefault();
    var address = toPackaged(u.href), target = (link.getAttribute('target') || '').toLowerCase();
    if (target === '' || target === '_self') location.href = address;
    else if (target === '_top') top.location.href = address;
    else if (target === '_parent') parent.location.href = address;
    else window.open(address, target);
  });
  window.addEventListener('submit', function (event) {
    if (event.defaultPrevented) return;
    var submitter = event.submitter;
    if (submitter && submitter.hasAttribute('formaction')) {
      var own = toPackaged(submitter.getAttribute('formaction'));
      if (own !== submitter.getAttribute('formaction')) submitter.setAttribute('formaction', own);
    }
    var form = event.target, action = form.getAttribute('action');
    if (action !== null && toPackaged(action) !== action) form.setAttribute('action', toPackaged(action));
  });
})();
)JS";

std::string Replace(std::string Text, const std::string& What, const std::string& With) {
  for (size_t At = Text.find(What); At != std::string::npos; At = Text.find(What, At + With.size()))
    Text.replace(At, What.size(), With);
  return Text;
}

} // namespace

std::string DocumentScript(const std::string& Relay, const std::vector<std::string>& Hosts) {
  std::string List = "[";
  for (const std::string& Host : Hosts) {
    if (List.size() > 1) List += ",";
    List += "'" + Host + "'";
  }
  List += "]";
  return Replace(Replace(DocumentScriptTemplate, "@RELAY@", Relay), "@HOSTS@", List);
}

} // namespace Lanternfold::PageScripts
