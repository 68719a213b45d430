// @ts-check
// The page's end of the command channel. The window adds this file as a user
// script that runs at document start, before any page script, and calls
// installChannel once; what it takes of the page's intrinsics (JSON, Map, the
// handler's postMessage) it takes then, so a page script that replaces them
// later changes nothing here. The global it defines is neither writable nor
// replaceable.
//
// The arguments go as the JSON text JSON.stringify writes of them, except that
// a long well-formed string below the root is left as "" in it and sent beside
// the text with the JSON pointer of its place: the native side then neither
// reads it as JSON nor writes it back. An argument with no JSON form (a
// BigInt, a cycle) is refused here as a malformed call.
//
// A Uint8Array below the root is a secret's UTF-8 text (a password, phrase or
// key): it stands as "" in the text too, and goes beside as two arrays of
// byte values of its length, a fresh random pad and the text masked with it,
// which the native side combines and zeroes. Neither the engine's copy of the
// message nor any buffer it passes through on its way ever holds the text
// itself; the caller's array is zero-filled here, and the two sent arrays once
// posted. (Plain arrays: the view hands a typed array to the native side as an
// object of numbered members.) A result arrives as its
// JSON text and is parsed here (one that holds a secret, as its masked bytes,
// see unmasked); errors reach the page as the plain text the native side
// answered.

/**
 * @typedef {{text: string, pointers?: string[], strings?: string[], secrets?: string[], pads?: number[][], masked?: number[][]}} Written
 * @typedef {{holder: object, key: string} | null} Link
 */

/**
 * Defines `window[globalName]` = {invoke} over the script message handler
 * `handlerName`; does nothing when the page has no such handler.
 * @param {string} handlerName
 * @param {string} globalName
 * @param {number} besideMin strings of at least this many UTF-16 units travel beside the text
 */
function installChannel(handlerName, globalName, besideMin) {
  /** @type {any} */
  const page = window;
  var h = page.webkit && page.webkit.messageHandlers && page.webkit.messageHandlers[handlerName];
  if (!h) return;
  /** @type {(message: Written & {cmd: string}) => unknown} */
  var post = h.postMessage.bind(h);
  var parse = JSON.parse,
    stringify = JSON.stringify,
    Links = Map,
    Bytes = Uint8Array;
  var random = page.crypto.getRandomValues.bind(page.crypto);
  var utf8 = new page.TextDecoder();
  /** @param {Uint8Array} b */
  var decode = function (b) {
    return utf8.decode(b);
  };

  /** @param {any} e */
  function text(e) {
    return typeof e === 'string' ? e : e && typeof e.message === 'string' ? e.message : String(e);
  }
  /**
   * A result that holds a secret comes as {pad, masked}, in the form a secret
   * argument goes: its JSON text is combined here and both arrays zeroed.
   * @param {any} t
   */
  function unmasked(t) {
    var pad = t.pad,
      m = t.masked,
      n = m.length;
    if (!(pad.length === n)) throw 'invalid result';
    var bytes = new Bytes(n);
    for (var i = 0; i < n; ++i) bytes[i] = m[i] ^ pad[i];
    pad.fill(0);
    m.fill(0);
    var s = decode(bytes);
    bytes.fill(0);
    return s;
  }
  /** @param {unknown} t the result's JSON text */
  function value(t) {
    try {
      return parse(t !== null && typeof t === 'object' ? unmasked(t) : /** @type {string} */ (t));
    } catch (e) {
      throw 'invalid result';
    }
  }
  /** @param {string} k */
  function token(k) {
    return String(k).replace(/~/g, '~0').replace(/\//g, '~1');
  }
  /**
   * @param {unknown} args
   * @returns {Written}
   */
  function write(args) {
    if (args === undefined || args === null) return { text: '{}' };
    /** @type {Map<object, Link>} */
    var up = new Links();
    /** @type {string[]} */
    var pointers = [];
    /** @type {string[]} */
    var strings = [];
    /** @type {string[]} */
    var secrets = [];
    /** @type {number[][]} */
    var pads = [];
    /** @type {number[][]} */
    var masked = [];
    var root = true;
    /**
     * @param {object} holder
     * @param {string} key
     */
    function pointer(holder, key) {
      var p = '/' + token(key);
      for (var e = up.get(holder); e; e = up.get(e.holder)) p = '/' + token(e.key) + p;
      return p;
    }
    var t = stringify(
      args,
      /** @this {object} @param {string} key @param {unknown} v */ function (key, v) {
        var top = root;
        root = false;
        if (typeof v === 'string') {
          if (!top && v.length >= besideMin && typeof v.isWellFormed === 'function' && v.isWellFormed()) {
            pointers.push(pointer(this, key));
            strings.push(v);
            return '';
          }
        } else if (v instanceof Bytes && !top) {
          var n = v.length,
            pad = random(new Bytes(n)),
            /** @type {number[]} */ p = [],
            /** @type {number[]} */ m = [];
          for (var i = 0; i < n; ++i) {
            p.push(pad[i]);
            m.push(v[i] ^ pad[i]);
          }
          pad.fill(0);
          v.fill(0);
          secrets.push(pointer(this, key));
          pads.push(p);
          masked.push(m);
          return '';
        } else if (v !== null && typeof v === 'object') {
          up.set(v, top ? null : { holder: this, key: key });
        }
        return v;
      },
    );
    if (typeof t !== 'string') throw 'no JSON form';
    /** @type {Written} */
    var w = strings.length ? { text: t, pointers: pointers, strings: strings } : { text: t };
    if (secrets.length) {
      w.secrets = secrets;
      w.pads = pads;
      w.masked = masked;
    }
    return w;
  }
  /** @param {Written} m */
  function spent(m) {
    for (var i = 0; m.secrets && i < m.secrets.length; ++i) {
      /** @type {number[][]} */ (m.pads)[i].fill(0);
      /** @type {number[][]} */ (m.masked)[i].fill(0);
    }
  }
  /**
   * @param {unknown} cmd
   * @param {unknown} [args]
   * @returns {Promise<unknown>}
   */
  function invoke(cmd, args) {
    /** @type {Written & {cmd?: string}} */
    var m;
    var call, name;
    try {
      name = String(cmd);
    } catch (e) {
      return Promise.reject(text(e));
    }
    try {
      m = write(args);
    } catch (e) {
      return Promise.reject('malformed call');
    }
    m.cmd = name;
    try {
      call = post(/** @type {Written & {cmd: string}} */ (m));
    } catch (e) {
      return Promise.reject(text(e));
    } finally {
      spent(m); // the message was copied as it was posted
    }
    return Promise.resolve(call).then(value, function (e) {
      throw text(e);
    });
  }
  Object.defineProperty(page, globalName, {
    value: Object.freeze({ invoke: invoke }),
    writable: false,
    configurable: false,
    enumerable: false,
  });
}
