// window.__VT__: the page's one way to the backend. invoke(name, args) answers with a
// promise, settled once with the reply or with the rejection as the backend sent it;
// listen(event, handler) resolves with the function that ends the subscription.
// The shell places this script in the top frame of its own page only, and every call
// carries the key below, which no other frame or page can know.
(() => {
  "use strict";
  const channel = window.webkit.messageHandlers.vt;
  const key = "@BRIDGE_KEY@";
  const handlers = new Map();

  // A call travels as JSON text, so that the backend, not the transport, judges its
  // arguments; arguments that cannot be written as JSON (a cycle, a BigInt) reject here.
  const callText = (name, args) => {
    try {
      return JSON.stringify({ key, name, args: args === undefined ? {} : args });
    } catch (error) {
      throw `invalid args for command \`${String(name)}\`: ${error instanceof Error ? error.message : String(error)}`;
    }
  };

  const invoke = async (name, args) => {
    const reply = await channel.postMessage(callText(name, args));
    const answer = JSON.parse(reply);
    if (answer.ok) return answer.value;
    throw answer.error;
  };

  const listen = async (event, handler) => {
    const id = await invoke("plugin:event|listen", { event, target: { kind: "Any" } });
    handlers.set(id, handler);
    return () => {
      if (!handlers.delete(id)) return;
      invoke("plugin:event|unlisten", { event, eventId: id }).catch(() => {});
    };
  };

  // The shell calls this with each event and the subscriptions it is for.
  const deliver = (event, ids, payload) => {
    for (const id of ids) {
      const handler = handlers.get(id);
      if (handler) handler({ event, id, payload });
    }
  };

  Object.defineProperty(window, "__VT_EVENT__", { value: deliver });
  Object.defineProperty(window, "__VT__", { value: Object.freeze({ invoke, listen }) });
})();
