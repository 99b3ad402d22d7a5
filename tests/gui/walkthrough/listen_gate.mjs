// Loaded into a test peer with --import: the peer starts as usual but holds back every listen() until it gets
// SIGUSR2, and says on stderr when it first waits there. Everything slow in its start-up (loading the stack and
// the address space) is then done before it is let go: listening is all that is left, a moment's work.
import net from "node:net";

let open;
const opened = new Promise((resolve) => {
  open = resolve;
});
process.on("SIGUSR2", () => open());

let told = false;
const listen = net.Server.prototype.listen;
net.Server.prototype.listen = function heldListen(...args) {
  if (!told) {
    told = true;
    process.stderr.write("listen gate: held\n");
  }
  opened.then(() => listen.apply(this, args));
  return this;
};
