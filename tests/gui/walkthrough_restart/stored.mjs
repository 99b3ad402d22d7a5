// What the program keeps, as its commands list it: read through the page's bridge, for what the user cannot see
// in one place (every field of every record). Lists are sorted, so that runs compare whatever order a reply has.

const by = (key) => (a, b) => (a[key] < b[key] ? -1 : a[key] > b[key] ? 1 : 0);

// The connections without their live state, which a restart is not meant to keep.
const withoutLiveState = ({ status, connected, ...kept }) => kept;

export async function storedState(page) {
  const connections = await page.invoke("list_connections");
  return {
    connections: connections.map(withoutLiveState).sort(by("name")),
    connected: Object.fromEntries(connections.map((connection) => [connection.name, connection.connected])),
    groups: await page.invoke("list_groups"),
    monitors: (await page.invoke("list_monitors")).sort(by("name")),
    savedNodes: (await page.invoke("list_saved_nodes")).sort(by("node_id")),
    settings: await page.invoke("get_connection_settings"),
  };
}
