/*
 * Builds the two scripts the engine adapter injects into the application's documents, from the raw
 * JavaScript texts above. DocumentScript fills the document template with three things: the shared
 * request-mapping function, the relay base address and the mapped host names. The document's
 * Worker and SharedWorker wrappers send a worker to its own script address with a
 * "lanternfold-worker" query marker appended. WorkerBootstrap turns that marked address back into
 * a script. The script runs the same request-mapping function with the worker's global object,
 * then loads the unmarked script. The C++ side only substitutes placeholders and quotes addresses,
 * and all mapping logic lives in the JavaScript texts.
 */
#include "WebKitPageScripts.h"

namespace Lanternfold::PageScripts {

namespace {

// What documents and workers of the application share: file addresses in requests that script makes are turned
// into the packaged scheme (the engine refuses file: for fetch, XMLHttpRequest, EventSource, workers and
// importScripts before any hook of the host sees the request), and stream iteration where the engine lacks it.
// Runs with "scope" bound to the global object and "base" giving the base address for relative ones.
constexpr const char* RequestScript = R"JS(function (scope, base) {
  'use strict';
  function isFile(u) { return u.protocol === 'file:' && (u.host === '' || u.host === 'localhost'); }
  function packaged(value) {
    var u;
    try { u = new URL(value, base()); } catch (e) { return value; }
    return isFile(u) ? 'lanternfold://app' + u.pathname + u.search + u.hash : value;
  }
  // A worker starts from a small script of the host's, at its own address with a marker, which maps the
  // worker's requests the same way before it runs the worker's script.
  function worker(value, options) {
    var u;
    try { u = new URL(packaged(String(value)), base()); } catch (e) { return value; }
    if (u.protocol !== 'lanternfold:' || u.host !== 'app') return value;
    var module = options && typeof options === 'object' && options.type === 'module';
    u.searchParams.append('lanternfold-worker', module ? 'module' : 'classic');
    return u.href;
  }
  function wrapConstructor(name, convert) {
    var Native = scope[name];
    if (typeof Native !== 'function') return;
    var Wrapped = function (url) {
      var args = Array.prototype.slice.call(arguments);
      if (args.length) args[0] = convert(url instanceof URL ? url.href : String(url), args[1]);
      return Reflect.construct(Native, args, new.target || Wrapped);
    };
    Wrapped.prototype = Native.prototype;
    Object.setPrototypeOf(Wrapped, Native);
    Object.defineProperty(scope, name, { value: Wrapped, writable: true, configurable: true });
  }
  var nativeFetch = scope.fetch;
  if (nativeFetch) {
    scope.fetch = function (input, init) {
      if (typeof input === 'string' || input instanceof URL) {
        input = packaged(String(input));
      } else if (input instanceof Request) {
        var address = packaged(input.url);
        if (address !== input.url) input = new Request(address, input);
      }
      return nativeFetch.call(this, input, init);
    };
  }
  if (scope.XMLHttpRequest) {
    var open = XMLHttpRequest.prototype.open;
    XMLHttpRequest.prototype.open = function (method, url) {
      var args = Array.prototype.slice.call(arguments);
      if (args.length > 1) args[1] = packaged(url instanceof URL ? url.href : String(url));
      return open.apply(this, args);
    };
  }
  wrapConstructor('EventSource', packaged);
  wrapConstructor('Worker', worker);
  wrapConstructor('SharedWorker', worker);
  if (typeof scope.importScripts === 'function') {
    var importScripts = scope.importScripts;
    scope.importScripts = function () {
      return importScripts.apply(this, Array.prototype.map.call(arguments, function (a) { return packaged(String(a)); }));
    };
  }
  // Async iteration of ReadableStream (values() and for await), as the Streams standard defines it, where the
  // engine has none: the iterator holds the stream's reader, releases it when the stream ends or fails, and an
  // early return() cancels the stream unless preventCancel was asked for.
  var Stream = scope.ReadableStream;
  if (Stream && !Stream.prototype[Symbol.asyncIterator]) {
    var AsyncIteratorPrototype = Object.getPrototypeOf(Object.getPrototypeOf(async function* () {}).prototype);
    var values = function (options) {
      var preventCancel = !!(options && options.preventCancel);
      var reader = this.getReader(), finished = false, ongoing = Promise.resolve();
      function release() { finished = true; reader.releaseLock(); }
      var iterator = Object.create(AsyncIteratorPrototype);
      iterator.next = function () {
        ongoing = ongoing.then(function () {
          if (finished) return { value: undefined, done: true };
          return reader.read().then(function (result) {
            if (result.done) release();
            return { value: result.value, done: result.done };
          }, function (error) { release(); throw error; });
        });
        return ongoing;
      };
      iterator.return = function (value) {
        ongoing = ongoing.then(function () {
          if (finished) return { value: value, done: true };
          finished = true;
          if (preventCancel) { reader.releaseLock(); return { value: value, done: true }; }
          var cancelled = reader.cancel(value);
          reader.releaseLock();
          return cancelled.then(function () { return { value: value, done: true }; });
        }, function () { return { value: value, done: true }; });
        return ongoing;
      };
      return iterator;
    };
    Object.defineProperty(Stream.prototype, 'values', { value: values, writable: true, configurable: true });
    Object.defineProperty(Stream.prototype, Symbol.asyncIterator, { value: values, writable: true, configurable: true });
  }
})JS";

// Documents of the private schemes. WebKitGTK refuses navigations a page makes to file: addresses before any
// hook sees them, so links, form targets, frames and window.open with a file address are turned into the
// packaged scheme here. Media cannot play from a private scheme at all: sources pointing at packaged files or a
// mapped host go to the loopback relay, whichever way the page sets them (markup, src, setAttribute,
// new Audio()); the src and currentSrc getters keep answering with the page's own address form.
constexpr const char* DocumentScriptTemplate = R"JS((function () {
  'use strict';
  var relay = '@RELAY@', hosts = @HOSTS@;
  var requestOpen = XMLHttpRequest.prototype.open, requestSend = XMLHttpRequest.prototype.send;
  (@REQUESTS@)(window, function () { return document.baseURI; });
  // document.cookie: WebKit keeps no cookies for private schemes, so the host keeps this origin's in a jar of
  // its own (persisted in the profile), asked synchronously as a browser's cookie store would be.
  function cookies(set) {
    var x = new XMLHttpRequest();
    var address = location.origin + '/.lanternfold/cookie?path=' + encodeURIComponent(location.pathname) +
                  (set === undefined ? '' : '&set=' + encodeURIComponent(set));
    try {
      requestOpen.call(x, 'GET', address, false);
      requestSend.call(x);
      return x.status === 200 ? x.responseText : '';
    } catch (e) {
      return '';
    }
  }
  if (location.origin && location.origin !== 'null') {
    Object.defineProperty(Document.prototype, 'cookie', {
      configurable: true, enumerable: true,
      get: function () { return this === document ? cookies() : ''; },
      set: function (value) { if (this === document) cookies(String(value)); }
    });
  }
  // Modules the page imports by file address (import(), and import statements of its modules) come from the
  // packaged scheme too; the engine merges this map with the page's own.
  var map = document.createElement('script');
  map.type = 'importmap';
  map.textContent = JSON.stringify({ imports: { 'file:///': 'lanternfold://app/' } });
  var root = document.head || document.documentElement;
  if (root) root.appendChild(map);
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

// Replaces every occurrence of What in a copy of Text and returns the copy, for example
// Replace("a@X@b@X@", "@X@", "1") gives "a1b1".
std::string Replace(std::string Text, const std::string& What, const std::string& With) {
  // Each search resumes just past the inserted text, so a With that itself contains What is not
  // expanded again and the loop cannot run forever; it still assumes What is non-empty.
  for (size_t At = Text.find(What); At != std::string::npos; At = Text.find(What, At + With.size()))
    Text.replace(At, What.size(), With);
  // Text is taken by value, so the caller's string is left unchanged and the result can be chained
  // into the next Replace.
  return Text;
}

} // namespace

// Produces the document-start script for one engine: the template with the request script, the
// relay base and the host list substituted as JavaScript source.
std::string DocumentScript(const std::string& Relay, const std::vector<std::string>& Hosts) {
  // The hosts become a JavaScript array literal of single-quoted strings, for example {"a.test",
  // "b.test"} gives ['a.test','b.test'], and an empty list gives [].
  std::string List = "[";
  for (const std::string& Host : Hosts) {
    // A comma goes before every element but the first: the list holds only "[" until the first
    // host is added, so its size is 1.
    if (List.size() > 1) List += ",";
    List += "'" + Host + "'";
  }
  // The closing bracket is added even when the list is empty, so the template's "hosts = @HOSTS@"
  // always receives a valid array.
  List += "]";
  // The request script is spliced in first and the other two placeholders are replaced afterwards.
  // Each later pass searches the whole text produced by the one before it, including the inserted
  // request script.
  return Replace(Replace(Replace(DocumentScriptTemplate, "@REQUESTS@", RequestScript), "@RELAY@", Relay), "@HOSTS@",
                 List);
}

// Recognises a worker address made by the document script's worker wrapper and returns that
// worker's starting script. Any address without a valid trailing marker gives nullopt, and the
// scheme handler then serves it as an ordinary request.
std::optional<std::string> WorkerBootstrap(std::string_view Uri) {
  // "...?x=1&lanternfold-worker=classic": the marker is the last query parameter.
  static constexpr std::string_view Marker = "lanternfold-worker=";
  // The fragment is set aside before the marker is looked for, so a '#' part never hides the
  // marker from being last and is kept for the real script address.
  const size_t Hash = Uri.find('#');
  // With no '#', Hash is npos and substr takes the whole address.
  const std::string_view Address = Uri.substr(0, Hash);
  // rfind picks the last occurrence, so a path or earlier parameter that happens to contain the
  // marker text does not count.
  const size_t At = Address.rfind(Marker);
  // The marker must start a parameter, preceded by '?' or '&'. At == 0 is rejected before
  // Address[At - 1] is read, because that index would wrap around.
  if (At == std::string_view::npos || At == 0 || (Address[At - 1] != '?' && Address[At - 1] != '&'))
    return std::nullopt;
  // Everything after "lanternfold-worker=" up to the fragment is the kind. Any parameter after the
  // marker makes this comparison fail.
  const std::string_view Kind = Address.substr(At + Marker.size());
  // Only the two values the document script writes are accepted; "classic" selects importScripts
  // and "module" selects import().
  if (Kind != "classic" && Kind != "module") return std::nullopt;
  // The worker's own script: the same address without the marker.
  std::string Script(Address.substr(0, At - 1));
  // The fragment set aside earlier is reattached, so "...=classic#h" yields "...?x=1#h".
  if (Hash != std::string_view::npos) Script.append(Uri.substr(Hash));
  // The address is embedded as a single-quoted JavaScript string literal, escaped character by
  // character.
  std::string Quoted = "'";
  for (char C : Script) {
    // Backslashes and single quotes get a leading backslash, so the address cannot end the literal
    // early; a quote becomes \'.
    if (C == '\\' || C == '\'') Quoted.push_back('\\');
    // Line breaks are not allowed inside a JavaScript string literal and would break the generated
    // script. They and '<' are written as two-digit hex escapes instead, for example '<' becomes
    // \x3c.
    if (C == '\n' || C == '\r' || C == '<') {
      static const char Hex[] = "0123456789abcdef";
      Quoted += "\\x";
      // The high and low four bits of the character select the two hex digits.
      Quoted.push_back(Hex[(C >> 4) & 15]);
      Quoted.push_back(Hex[C & 15]);
      // The escaped character has already been written, so it must not also be copied raw below.
      continue;
    }
    Quoted.push_back(C);
  }
  // The closing quote ends the literal, which is then used twice: as the worker's base address and
  // as the script to load.
  Quoted += "'";
  // The request script expects base as a function. This one always returns the worker's own script
  // address, so relative addresses in the worker resolve against it.
  const std::string Base = "function () { return " + Quoted + "; }";
  // The request-mapping function runs with self as scope, so fetch, XMLHttpRequest, importScripts
  // and nested workers in the worker are wrapped before any of the worker's own code runs.
  std::string Out = "(" + std::string(RequestScript) + ")(self, " + Base + ");\n";
  // A module that fails to load is reported as the worker's error, as a failed module worker would be.
  Out += Kind == "module" ? "import(" + Quoted + ").catch(function (e) { setTimeout(function () { throw e; }); });\n"
                          : "importScripts(" + Quoted + ");\n";
  // The bootstrap is two statements: first the mapping call, then the load of the worker's script
  // in the way its kind requires.
  return Out;
}

} // namespace Lanternfold::PageScripts
