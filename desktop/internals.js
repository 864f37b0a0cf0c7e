// Defined in the top frame of every page of our origin before any page script runs. The page's
// desktop modules reach the host only through this object.
(function () {
  'use strict';
  if (window.__QUILLFEN_INTERNALS__) return;
  if (location.protocol !== 'quillfen:') return;
  var handlers = window.webkit && window.webkit.messageHandlers;
  var port = handlers && handlers.quillfen;
  if (!port) return;

  var token = crypto.randomUUID();
  var callbacks = new Map();
  var nextCallback = 1;

  // Strings this long go beside the message's text, each named in it by its place: the host
  // then takes them as they are instead of reading them through its JSON reader.
  var SIDE_CHARS = 32768;
  var SIDE_MAX = 64;
  var SIDE_MARK = '\u0000side';

  function invoke(cmd, args) {
    var bytes = args instanceof ArrayBuffer || ArrayBuffer.isView(args);
    var message;
    var side = [];
    try {
      message = JSON.stringify(
        {
          token: token,
          cmd: String(cmd),
          args: bytes || args === undefined ? {} : args,
          bytes: bytes,
        },
        function (key, value) {
          if (typeof value !== 'string' || value.length < SIDE_CHARS || side.length >= SIDE_MAX) return value;
          var mark = {};
          mark[SIDE_MARK] = side.length;
          side.push(value);
          return mark;
        },
      );
    } catch (e) {
      return Promise.reject(String(e && e.message ? e.message : e));
    }
    // The host's answer arrives as the post's failure text (see the host's window): an envelope
    // {"ok": …} of the command, or else a refusal of the message itself.
    return port.postMessage(side.length > 0 ? [message].concat(side) : message).then(
      function () {
        throw 'unexpected';
      },
      function (failure) {
        var text = failure && typeof failure.message === 'string' ? failure.message : String(failure);
        var envelope = null;
        if (text.charCodeAt(0) === 123) {
          try {
            envelope = JSON.parse(text);
          } catch (e) {
            envelope = null;
          }
        }
        if (!envelope || typeof envelope.ok !== 'boolean') throw failure;
        if (envelope.ok) return envelope.value;
        throw envelope.error;
      },
    );
  }

  // A callback receives messages in the order the host numbered them, whatever order they
  // arrive in.
  function transformCallback(fn, once) {
    var id = nextCallback++;
    callbacks.set(id, { fn: fn, once: !!once, next: 0, early: new Map() });
    return id;
  }

  function unregisterCallback(id) {
    callbacks.delete(id);
  }

  function deliver(to, id, seq, json) {
    if (to !== token) return;
    var entry = callbacks.get(id);
    if (!entry) return;
    var value = JSON.parse(json);
    if (seq < 0) {
      run(entry, id, value);
      return;
    }
    entry.early.set(seq, value);
    while (entry.early.has(entry.next) && callbacks.get(id) === entry) {
      var next = entry.early.get(entry.next);
      entry.early.delete(entry.next);
      entry.next++;
      run(entry, id, next);
    }
  }

  function run(entry, id, value) {
    if (entry.once) callbacks.delete(id);
    try {
      entry.fn(value);
    } catch (e) {
      setTimeout(function () { throw e; });
    }
  }

  Object.defineProperty(window, '__QUILLFEN_INTERNALS__', {
    value: Object.freeze({
      invoke: invoke,
      transformCallback: transformCallback,
      unregisterCallback: unregisterCallback,
      deliver: deliver,
    }),
    writable: false,
    configurable: false,
    enumerable: false,
  });
})();
