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
  var send = fetch.bind(window);
  var encoder = new TextEncoder();
  var callbacks = new Map();
  var nextCallback = 1;

  // Strings this long go beside the message's text, each named in it by its place: the host
  // then takes them as they are instead of reading them through its JSON reader. Byte arrays
  // are named the same way, but a script message would turn them into objects of numbers: a
  // call with bytes goes as the body of a request to the host's own address, its text first and
  // then the arrays, their lengths listed in a header (see the host's call_body.h).
  var SIDE_CHARS = 32768;
  var SIDE_MAX = 64;
  var SIDE_MARK = '\u0000side';
  var CALL_PATH = '/__call';

  function isBytes(value) {
    return Object.prototype.toString.call(value) === '[object Uint8Array]';
  }

  // The message's text and what goes beside it; with bytes, long strings stay in the text.
  function write(cmd, args, strings) {
    var bytes = args instanceof ArrayBuffer || ArrayBuffer.isView(args);
    var side = [];
    var arrays = 0;
    var text = JSON.stringify(
      {
        token: token,
        cmd: String(cmd),
        args: bytes || args === undefined ? {} : args,
        bytes: bytes,
      },
      function (key, value) {
        var raw = isBytes(value);
        // Bytes have no form in the text: past the limit the call fails.
        if (raw && side.length >= SIDE_MAX) throw new Error('more than ' + SIDE_MAX + ' byte arrays');
        if (!raw && (!strings || typeof value !== 'string' || value.length < SIDE_CHARS || side.length >= SIDE_MAX)) return value;
        if (raw) arrays++;
        var mark = {};
        mark[SIDE_MARK] = side.length;
        side.push(value);
        return mark;
      },
    );
    return { text: text, side: side, arrays: arrays };
  }

  // The host's envelope {"ok": …} of the command, or else `failure`, a refusal of the call itself.
  function answer(text, failure) {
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
  }

  function post(message) {
    var parts = [encoder.encode(message.text)].concat(message.side);
    var size = 0;
    for (var i = 0; i < parts.length; i++) size += parts[i].byteLength;
    var body = new Uint8Array(size);
    var at = 0;
    for (var k = 0; k < parts.length; k++) {
      body.set(parts[k], at);
      at += parts[k].byteLength;
    }
    var lengths = parts.map(function (part) { return part.byteLength; }).join(',');
    return send(CALL_PATH, { method: 'POST', headers: { 'x-quillfen-parts': lengths }, body: body, cache: 'no-store' }).then(
      function (response) {
        return response.text().then(function (text) {
          return answer(text, response.ok ? 'unexpected' : new Error(text));
        });
      },
    );
  }

  function invoke(cmd, args) {
    var message;
    try {
      message = write(cmd, args, true);
      if (message.arrays > 0 && message.arrays < message.side.length) message = write(cmd, args, false);
      if (message.arrays > 0) return post(message);
    } catch (e) {
      return Promise.reject(String(e && e.message ? e.message : e));
    }
    var side = message.side;
    // The host's answer arrives as the post's failure text (see the host's window).
    return port.postMessage(side.length > 0 ? [message.text].concat(side) : message.text).then(
      function () {
        throw 'unexpected';
      },
      function (failure) {
        return answer(failure && typeof failure.message === 'string' ? failure.message : String(failure), failure);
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
