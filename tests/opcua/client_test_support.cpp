#include "client_test_support.hpp"

#include <nlohmann/json.hpp>

#include <csignal>
#include <fcntl.h>
#include <cstdio>
#include <cstdlib>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace qm::opcua::test {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "qm-opcua-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

PeerProcess::PeerProcess(std::vector<std::string> extra_arguments) {
  int out[2];
  if (pipe(out) != 0) throw std::runtime_error("pipe failed");
  std::vector<std::string> arguments{"node", QM_PEER_SCRIPT, "--port", "0", "--pki", pki_.path().string()};
  arguments.insert(arguments.end(), extra_arguments.begin(), extra_arguments.end());
  std::vector<char*> argv;
  for (auto& a : arguments) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const int spawned = posix_spawnp(&pid_, "node", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  if (spawned != 0) {
    close(out[0]);
    throw std::runtime_error("cannot start node");
  }
  std::string line;
  char c;
  while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
  close(out[0]);
  if (line.rfind("READY ", 0) != 0) {
    kill();
    throw std::runtime_error("test peer did not start: " + line);
  }
  const auto ready = nlohmann::json::parse(line.substr(6));
  port_ = ready.at("port").get<int>();
  endpoint_url_ = ready.at("endpointUrl").get<std::string>();
}

void PeerProcess::kill() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  int status = 0;
  waitpid(pid_, &status, 0);
  pid_ = -1;
}

PeerProcess::~PeerProcess() { kill(); }

ClientConfig test_client_config() {
  ClientConfig config;
  config.application_name = "Quill Marden";
  config.application_uri = "urn:quillmarden:client";
  config.product_uri = "urn:quillmarden:product";
  config.connect_retries = 0;
  config.retry_wait_first = std::chrono::milliseconds(50);
  config.retry_wait_max = std::chrono::milliseconds(200);
  config.connect_attempt_timeout = std::chrono::milliseconds(2000);
  config.request_timeout = std::chrono::milliseconds(10000);
  config.session_timeout_ms = 30000;
  return config;
}

}  // namespace qm::opcua::test
