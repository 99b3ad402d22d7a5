// The command line of the benchmark scripts: `--some-name VALUE` sets `someName` of the defaults given; a number
// default takes a number, a boolean default is a flag without a value, a list default takes a comma-separated list.
// Anything not among the defaults is refused, and so is a missing `--endpoint` where the defaults have one.
export function parseOptions(argv, defaults) {
  const options = { ...defaults };
  for (let i = 0; i < argv.length; i += 1) {
    const key = argv[i].replace(/^--/, "").replace(/-([a-z])/g, (_, letter) => letter.toUpperCase());
    if (!argv[i].startsWith("--") || !(key in defaults)) throw new Error(`unknown argument ${argv[i]}`);
    const wanted = defaults[key];
    if (typeof wanted === "boolean") {
      options[key] = true;
      continue;
    }
    if (i + 1 >= argv.length) throw new Error(`missing value after ${argv[i]}`);
    const value = argv[++i];
    if (typeof wanted === "number") {
      options[key] = Number(value);
      if (!Number.isFinite(options[key]) || options[key] < 0) throw new Error(`${argv[i - 1]} takes a number >= 0`);
    } else if (Array.isArray(wanted)) {
      options[key] = value.split(",").filter(Boolean);
    } else {
      options[key] = value;
    }
  }
  if ("endpoint" in defaults && !options.endpoint) throw new Error("--endpoint URL is required");
  return options;
}
