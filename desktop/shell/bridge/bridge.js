// window.corvaneNative, the page's only way into the program, built from the program's list of
// operations. Each call goes out as one JSON message, {id, key, op, args}, over the transport the
// backend supplies, and settles when the reply with its id, {id, ok, error}, comes back.
// It runs before any page script, so the transport's functions are still the originals; the key
// lives only in this closure, never in the source of a function the page can see.
((connect, { origin, key, channel, operations }) => {
  if (window !== window.top || !location.href.startsWith(`${origin}/`)) return;
  const pending = new Map();
  const settle = (id, outcome) => {
    const call = pending.get(id);
    if (!call) return;
    pending.delete(id);
    if (outcome.ok === true) call.resolve(undefined);
    else call.reject(outcome.error instanceof Error ? outcome.error : new Error(String(outcome.error)));
  };
  const receive = (text) => {
    let reply;
    try {
      reply = JSON.parse(text);
    } catch {
      return;
    }
    if (reply && typeof reply === 'object') settle(reply.id, reply);
  };
  const send = connect(receive, channel);
  if (!send) return;

  let lastId = 0;
  // Only a plain string or boolean is sent: anything else could not cross as itself, so it is
  // refused here, at once. A lone surrogate has no UTF-8 form: it crosses as U+FFFD.
  const call = (op, type, arg) => {
    if (typeof arg !== type) return Promise.reject(new TypeError(`corvane bridge: ${op} takes one ${type}`));
    const id = ++lastId;
    return new Promise((resolve, reject) => {
      pending.set(id, { resolve, reject });
      const failed = (error) => settle(id, { ok: false, error });
      try {
        const text = JSON.stringify({ id, key, op, args: [type === 'string' ? arg.toWellFormed() : arg] });
        Promise.resolve(send(text)).catch(failed);
      } catch (error) {
        failed(error);
      }
    });
  };

  // A path such as "window.current().setAlwaysOnTop": each step an object, a step ending in "()"
  // a function giving it.
  const tree = {};
  for (const { name, path, argument } of operations) {
    const steps = path.split('.');
    const method = steps.pop();
    let node = tree;
    for (const step of steps) node = node[step] ??= {};
    node[method] = (arg) => call(name, argument, arg);
  }
  const seal = (node) => {
    const sealed = {};
    for (const [step, value] of Object.entries(node)) {
      if (typeof value === 'function') {
        sealed[step] = value;
      } else if (step.endsWith('()')) {
        const inner = seal(value);
        sealed[step.slice(0, -2)] = () => inner;
      } else {
        sealed[step] = seal(value);
      }
    }
    return Object.freeze(sealed);
  };
  Object.defineProperty(window, 'corvaneNative', { value: seal(tree), enumerable: false });
})
