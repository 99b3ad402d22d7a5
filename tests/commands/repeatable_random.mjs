// Loaded into the test peer before anything else (NODE_OPTIONS="--import …"): Math.random gives the same
// sequence in every start, so a peer started again hands out the same ids as the first one did, as a real
// server's counters may after a restart.
let seed = 0x2545f491;
Math.random = () => {
  seed = (seed + 0x6d2b79f5) | 0;
  let mixed = Math.imul(seed ^ (seed >>> 15), seed | 1);
  mixed ^= mixed + Math.imul(mixed ^ (mixed >>> 7), mixed | 61);
  return ((mixed ^ (mixed >>> 14)) >>> 0) / 4294967296;
};
