// Steps that report one "ok - <step>" or "not ok - <step>: <why>" line each. A step that needs an earlier one
// that failed is reported as not run.

export function stepRunner() {
  const failures = [];
  // Runs `body` unless a step of `after` failed; gives back the step's outcome for later steps to name.
  const step = async (name, body, { after = [] } = {}) => {
    const missing = after.find((earlier) => !earlier.passed);
    const started = Date.now();
    try {
      if (missing) throw new Error(`not run: "${missing.name}" failed`);
      await body();
      console.log(`ok - ${name}`);
      console.log(`# ${((Date.now() - started) / 1000).toFixed(1)} s`);
      return { name, passed: true };
    } catch (error) {
      failures.push(name);
      console.log(`not ok - ${name}: ${missing ? error.message : (error.stack ?? error)}`);
      return { name, passed: false };
    }
  };
  return { step, failures };
}
