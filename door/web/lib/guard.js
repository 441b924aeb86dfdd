// Event handlers that cannot take the server down: whatever one of them throws is logged with
// what it was doing, and the handler's own fallback (answering 500, dropping a connection) runs
// instead. One visitor's odd input must never end the sessions of all the others.
'use strict';

// HANDLER wrapped: a throw inside it is logged as "qel-web: WHAT: message" and ON_FAILURE(...args)
// is called with the same arguments (itself guarded: a throw there is only logged).
function guard(what, handler, onFailure) {
  return function guarded(...args) {
    try {
      return handler.apply(this, args);
    } catch (error) {
      console.error(`qel-web: ${what}: ${error && error.stack ? error.stack : error}`);
      if (onFailure) {
        try {
          onFailure.apply(this, args);
        } catch (inner) {
          console.error(`qel-web: ${what}, while giving up: ${inner && inner.message}`);
        }
      }
      return undefined;
    }
  };
}

module.exports = {guard};
