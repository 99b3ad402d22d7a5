// The certificate store on disk: its layout and modes, the own certificate (reuse, replacement, creation
// by many threads and processes at once) and the checks of server certificates.

#include "opcua/pki/certificate_store.hpp"
#include "opcua/error.hpp"
#include "opcua/generated/status_codes.hpp"
#include "pki_test_support.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <latch>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <thread>

namespace qm::opcua::pki {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Taken once when the program starts; every request and validity check below uses this one
// instant, so a certificate made for it is checked at the same moment it was made for.
const auto kNow = std::chrono::system_clock::now();

// Only the moment varies between requests; a moment 366 days before kNow gives the pair that the
// tests below expect to be reported as expired at kNow.
OwnCertificateRequest request_at(std::chrono::system_clock::time_point now) {
    return OwnCertificateRequest{"Test Client", "urn:test:client", "test-host", now};
}

// Masking leaves only the permission bits, so the result compares directly with combinations such
// as owner_read | owner_write.
fs::perms mode_of(const fs::path& path) { return fs::status(path).permissions() & fs::perms::mask; }

// Holds bare file names of every entry, including folders and broken symbolic links, as a set so
// that order does not matter; comparing two such sets also proves no extra file was left behind.
std::set<std::string> names_in(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

// The pair the files hold, read without the store.
bool files_hold_a_matching_pair(const CertificateStore& store) {
    // Parsing throws on a certificate that is not DER, so a broken file fails the test instead of
    // returning false.
    const Certificate certificate = Certificate::from_der(test::read_bytes(store.own_certificate_path()));
    const std::string key_file = store.private_key_path().string();
    // A PEM copy is written next to the store's folders only for the openssl comparison below and
    // removed again before returning.
    const std::string certificate_file = (store.folder() / "cert.pem").string();
    test::openssl({"x509", "-inform", "DER", "-in", store.own_certificate_path().string(), "-out", certificate_file});
    // The public key is printed as PEM from both the key file and the certificate; equal text
    // means the certificate was made for this key.
    const bool matching = test::openssl({"pkey", "-in", key_file, "-pubout"}) ==
                          test::openssl({"x509", "-in", certificate_file, "-noout", "-pubkey"});
    // Removed before returning so that later checks of the store's folders see only what the store
    // itself wrote.
    fs::remove(certificate_file);
    // A matching pair still fails here if the certificate is not valid at kNow.
    return matching && certificate.valid_at(kNow);
}

// Collects the store's log lines.
struct LogLines {
    // Guards `lines`, because the sink is called from several threads at once in the test where
    // threads and processes race for the own identity.
    std::mutex mutex;
    std::vector<std::string> lines;
    // The returned sink captures `this`, so a LogLines must outlive every store it was given to,
    // and must not be copied or moved while a store still holds the sink.
    LogSink sink() {
        return [this](std::string_view line) {
            std::lock_guard lock(mutex);
            lines.emplace_back(line);
        };
    }
};

// Runs the action and turns an OpcUaError into its status code, copying its text into
// `description` when one is given; any other exception passes through. When nothing is thrown,
// `description` is left untouched, so callers that start it empty can still search it: `find("")`
// returns 0, and a row with no expected text always matches.
StatusCode status_of(const std::function<void()>& action, std::string* description = nullptr) {
    try {
        action();
    } catch (const OpcUaError& error) {
        if (description) *description = error.what();
        return error.status();
    }
    return status::Good;
}

// The store must set the modes itself: a permissive umask of 0000 would leave new folders and
// files open, and an existing private folder at 0755 must be tightened rather than kept.
TEST(CertificateStoreLayout, FoldersAndKeyGetPrivateModesWhateverTheUmask) {
    const struct {
        std::string name;
        mode_t umask;
        // When true, the private folder is made beforehand with mode 0755, as another tool might
        // have left it.
        bool private_folder_exists_open;
    } cases[] = {
        {"fresh store, permissive umask", 0000, false},
        {"private folder left open by someone", 0022, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::TempDir folder("qm-pki");
        const fs::path pki = folder.path() / "app" / "pki";
        // The folder is created before the store opens, so the store finds it rather than making
        // it.
        if (c.private_folder_exists_open) {
            fs::create_directories(pki / "private");
            fs::permissions(pki / "private", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                                 fs::perms::others_read | fs::perms::others_exec);
        }
        // The umask is set around both the store's construction and the creation of the pair,
        // because either may create folders and files; it is restored before the checks.
        const mode_t previous = ::umask(c.umask);
        LogLines log;
        const CertificateStore store(pki, log.sink());
        // Passing true lets the empty store create a pair, which writes the key file whose mode is
        // checked below.
        store.own_identity(request_at(kNow), true);
        ::umask(previous);

        for (const char* sub_folder : {"own", "private", "trusted", "rejected"}) {
            EXPECT_TRUE(fs::is_directory(pki / sub_folder)) << sub_folder;
        }
        // 0700 on the private folder, both for a fresh store and for one found at 0755.
        EXPECT_EQ(mode_of(pki / "private"), fs::perms::owner_all);
        // 0600 on the key file, whatever umask was in force when it was written.
        EXPECT_EQ(mode_of(store.private_key_path()), fs::perms::owner_read | fs::perms::owner_write);
        // Exactly one file in each folder: nothing temporary is left beside the pair.
        EXPECT_EQ(names_in(pki / "private"), std::set<std::string>{"private.pem"});
        EXPECT_EQ(names_in(pki / "own"), std::set<std::string>{"cert.der"});
        EXPECT_TRUE(files_hold_a_matching_pair(store));
    }
}

// Both a path blocked by a regular file and an empty path must fail with BadConfigurationError and
// say why.
TEST(CertificateStoreLayout, AFolderThatCannotBeMadeIsAClearError) {
    testing::TempDir folder("qm-pki");
    // A regular file where the store's folder would be, so no folder can be created below it.
    test::write_bytes(folder.path() / "pki", {});  // a file where the folder should be
    const struct {
        std::string name;
        fs::path pki;
        std::string text;
    } cases[] = {
        {"a file in the way", folder.path() / "pki", "cannot be set up"},
        {"an empty path", fs::path(), "no certificate store folder"},
    };
    // Inside the test's folder, so that folders made in the working directory by mistake are removed too.
    const fs::path working_directory = fs::current_path();
    fs::create_directory(folder.path() / "working");
    fs::current_path(folder.path() / "working");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string description;
        // The constructor alone is enough to throw: the failure comes when the folders are set up,
        // before any certificate is asked for.
        EXPECT_EQ(status_of([&] { CertificateStore store(c.pki); }, &description), status::BadConfigurationError);
        EXPECT_NE(description.find(c.text), std::string::npos) << description;
    }
    // The working directory is restored before the last check, so a failing expectation does not
    // leave the process in a folder that is about to be removed.
    fs::current_path(working_directory);
    EXPECT_TRUE(fs::is_empty(folder.path() / "working"));
}

// The pair is created by the first store only; every later store, with creation allowed or not,
// reads the same files back.
TEST(OwnIdentity, IsCreatedOnceAndReusedByTheNextOpen) {
    testing::TempDir folder("qm-pki");
    LogLines log;
    // A temporary store is enough: the pair lives in the files, and `log` outlives it.
    const OwnIdentity first = CertificateStore(folder.path(), log.sink()).own_identity(request_at(kNow), true);
    const Bytes certificate_file = test::read_bytes(folder.path() / "own" / "cert.der");
    const Bytes key_file = test::read_bytes(folder.path() / "private" / "private.pem");

    EXPECT_EQ(first.certificate.der(), certificate_file);
    EXPECT_EQ(first.certificate.application_uri(), "urn:test:client");
    // EVP_PKEY_eq returns 1 when both keys hold the same public key, so the certificate belongs to
    // the key that was returned with it.
    EXPECT_EQ(EVP_PKEY_eq(first.certificate.public_key(), first.private_key.get()), 1);
    // One line is logged for the creation, and it names the new certificate's thumbprint.
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_NE(log.lines[0].find(first.certificate.thumbprint_hex()), std::string::npos) << log.lines[0];

    // Both values of the create flag must reuse the pair; with true the store must not make a
    // second one just because creation is allowed.
    for (const bool create : {true, false}) {
        const OwnIdentity again = CertificateStore(folder.path(), log.sink()).own_identity(request_at(kNow), create);
        EXPECT_EQ(again.certificate.thumbprint(), first.certificate.thumbprint());
        EXPECT_EQ(EVP_PKEY_eq(again.private_key.get(), first.private_key.get()), 1);
    }
    // The files stay byte for byte as the first creation wrote them, and no reuse added a log
    // line.
    EXPECT_EQ(test::read_bytes(folder.path() / "own" / "cert.der"), certificate_file);
    EXPECT_EQ(test::read_bytes(folder.path() / "private" / "private.pem"), key_file);
    EXPECT_EQ(log.lines.size(), 1u);
}

// A fresh store whose files hold a pair as another run (or a user) left it; an empty part is not written.
struct StoreWithPair {
    // The members are initialized before this body runs, so `store` has already set up its folders
    // and the files can be written into them; an empty part is skipped, so its file is absent.
    StoreWithPair(const Bytes& certificate, const std::string& key) {
        if (!certificate.empty()) test::write_bytes(store.own_certificate_path(), certificate);
        if (!key.empty()) test::write_bytes(store.private_key_path(), Bytes(key.begin(), key.end()));
    }
    // Declared before `store` so the folder exists when the store is built from its path, and
    // removed only after the store is gone.
    testing::TempDir folder{"qm-pki"};
    LogLines log;
    const CertificateStore store{folder.path(), log.sink()};
};

// Each broken pair is first reported with creation switched off, then replaced with creation on;
// the one log line of the replacement names the problem unless nothing was there at all.
TEST(OwnIdentity, AnUnusablePairIsReplacedOrReported) {
    // Two pairs made for the same moment; the key of `other` does not belong to the certificate of
    // `current`.
    const CreatedCertificate current = create_own_certificate(request_at(kNow));
    const CreatedCertificate other = create_own_certificate(request_at(kNow));
    // Made for a moment 366 days before kNow, so the tests expect it to have expired by kNow.
    const CreatedCertificate expired = create_own_certificate(request_at(kNow - std::chrono::days(366)));
    // A key made by openssl and re-encrypted under a passphrase; the store is given none, so it
    // expects the key not to be readable.
    const std::string encrypted_key = [] {
        testing::TempDir folder("qm-key");
        const auto made = test::openssl_self_signed(folder.path(), "k", 2048, "");
        return test::openssl({"pkey", "-in", made.key_pem.string(), "-aes256", "-passout", "pass:secret"});
    }();
    const struct {
        std::string name;
        Bytes certificate;
        std::string key;
        std::string problem;
    } cases[] = {
        {"nothing there", {}, {}, "holds no own certificate"},
        {"expired", expired.certificate_der, expired.private_key_pem, "expired at"},
        {"certificate of another key", current.certificate_der, other.private_key_pem, "does not match"},
        {"certificate not DER", Bytes{'n', 'o', 'p', 'e'}, current.private_key_pem, "cannot be parsed"},
        {"key not PEM", current.certificate_der, "nope", "private key cannot be parsed"},
        {"key encrypted", current.certificate_der, encrypted_key, "private key cannot be parsed"},
        {"key missing", current.certificate_der, {}, "private key file cannot be read"},
        {"certificate missing", {}, current.private_key_pem, "own certificate file cannot be read"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StoreWithPair placed(c.certificate, c.key);
        const CertificateStore& store = placed.store;
        const LogLines& log = placed.log;

        std::string description;
        // With creation off the store refuses rather than replacing; the text must name the
        // problem and that creation is switched off.
        EXPECT_EQ(status_of([&] { store.own_identity(request_at(kNow), false); }, &description),
                  status::BadConfigurationError);
        EXPECT_NE(description.find(c.problem), std::string::npos) << description;
        EXPECT_NE(description.find("switched off"), std::string::npos) << description;

        // The same store, now allowed to create, replaces whatever was there.
        const OwnIdentity replaced = store.own_identity(request_at(kNow), true);
        // The new certificate is never the one that was placed, even when that one parsed.
        EXPECT_NE(replaced.certificate.der(), c.certificate);
        EXPECT_TRUE(files_hold_a_matching_pair(store));
        EXPECT_EQ(replaced.certificate.der(), test::read_bytes(store.own_certificate_path()));
        // A replacement says what was wrong with the old pair; a first creation says nothing of a problem.
        ASSERT_EQ(log.lines.size(), 1u);
        // Only the row where neither file was written counts as a first creation.
        const bool first_creation = c.certificate.empty() && c.key.empty();
        const std::string& line = log.lines[0];
        // `rfind(prefix, 0)` tests for a prefix: it returns 0 when the line starts with the text
        // and npos otherwise.
        EXPECT_EQ(line.rfind("replaced the own certificate (", 0), first_creation ? std::string::npos : 0u) << line;
        // The problem's text appears in the line exactly when an old pair was replaced.
        EXPECT_EQ(line.find(c.problem) != std::string::npos, !first_creation) << line;
    }
}

// What every client does when it is built: a pair is made when a file of it is missing; a pair that is there is
// left as it is, even when it cannot be used, for the secured session that uses it to check and replace.
TEST(OwnIdentity, IsCreatedWhenAFileIsMissingAndOtherwiseLeftUnread) {
    // Used to place a usable pair and an expired one; both must be left untouched.
    const CreatedCertificate current = create_own_certificate(request_at(kNow));
    const CreatedCertificate expired = create_own_certificate(request_at(kNow - std::chrono::days(366)));
    const struct {
        std::string name;
        Bytes certificate;
        std::string key;
        bool created;
    } cases[] = {
        {"nothing there", {}, {}, true},
        {"key missing", current.certificate_der, {}, true},
        {"certificate missing", {}, current.private_key_pem, true},
        {"a usable pair", current.certificate_der, current.private_key_pem, false},
        {"expired", expired.certificate_der, expired.private_key_pem, false},
        {"neither parses", Bytes{'n', 'o'}, "nope", false},
    };
    // Each row gets a fresh store, so the log count is that of one call.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StoreWithPair placed(c.certificate, c.key);
        const CertificateStore& store = placed.store;
        const LogLines& log = placed.log;

        // Creates only when one of the two files is absent; a pair that is present is neither
        // parsed nor rewritten, so even unparsable files stay.
        store.create_own_identity_when_missing(request_at(kNow));
        // One log line exactly when a pair was created, none otherwise.
        EXPECT_EQ(log.lines.size(), c.created ? 1u : 0u);
        if (c.created) {
            EXPECT_TRUE(files_hold_a_matching_pair(store));
            // A pair created here also gets the 0600 key file.
            EXPECT_EQ(mode_of(store.private_key_path()), fs::perms::owner_read | fs::perms::owner_write);
        } else {
            // Untouched files still hold the placed bytes, including the row where neither parses.
            EXPECT_EQ(test::read_bytes(store.own_certificate_path()), c.certificate);
            EXPECT_EQ(test::read_bytes(store.private_key_path()), Bytes(c.key.begin(), c.key.end()));
        }
    }
}

// Threads of this process and forked processes ask an empty store for the own identity at the same moment.
TEST(OwnIdentity, ThreadsAndProcessesStartingTogetherShareOnePair) {
    // Three forked processes and three threads of this process, six openers in all, race on one
    // empty store.
    constexpr int kProcesses = 3;
    constexpr int kThreads = 3;
    testing::TempDir folder("qm-pki");
    const fs::path pki = folder.path() / "pki";
    const OwnCertificateRequest request = request_at(kNow);

    // A pipe used as a starting gate: each child blocks reading it until every write end is
    // closed, and the read then returns end of file.
    int start[2];
    ASSERT_EQ(pipe(start), 0);
    // One answer pipe per child carries its thumbprint back to the parent.
    std::vector<std::pair<pid_t, int>> children;  // pid and the read end of its answer
    for (int i = 0; i < kProcesses; ++i) {
        int answer[2];
        ASSERT_EQ(pipe(answer), 0);
        const pid_t child = fork();
        // In the child: it shares nothing with the parent except the pipes and the store's folder
        // on disk.
        if (child == 0) {
            // The child closes its copy of the write end, or its own copy would keep the gate open
            // and its read would never return.
            close(start[1]);
            close(answer[0]);
            char go;
            (void)!read(start[0], &go, 1);  // returns when the parent closes its end
            try {
                // A sink that drops every line: a child's log lines cannot reach the parent's
                // LogLines anyway.
                const std::string thumbprint = CertificateStore(pki, [](std::string_view) {})
                                                   .own_identity(request, true)
                                                   .certificate.thumbprint_hex();
                // `_exit` ends the forked copy without running the test framework's or the
                // program's exit handlers. The thumbprint in hex is 40 characters, so exit code 0
                // means all of it was written, 1 a short write and 2 an exception.
                _exit(write(answer[1], thumbprint.data(), thumbprint.size()) == 40 ? 0 : 1);
            } catch (...) {
                _exit(2);
            }
        }
        // The parent closes the write end it inherited, so its read of the answer ends once the
        // child exits.
        close(answer[1]);
        // Checked after the close so a failed fork ends the test without leaving that pipe end
        // open.
        ASSERT_GT(child, 0);
        children.emplace_back(child, answer[0]);
    }

    LogLines log;
    // The count includes the main thread, which arrives only after opening the gate for the
    // children, so threads and processes start at about the same moment.
    std::latch go(kThreads + 1);
    std::vector<std::string> thumbprints(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        // `i` is copied into each thread, so each thread writes only its own slot and
        // `thumbprints` needs no lock while they run.
        threads.emplace_back([&, i] {
            go.arrive_and_wait();
            try {
                thumbprints[i] =
                    CertificateStore(pki, log.sink()).own_identity(request, true).certificate.thumbprint_hex();
            } catch (const std::exception& error) {
                // An error's text takes the place of the thumbprint, so it fails the comparison
                // with the certificate on disk.
                thumbprints[i] = error.what();
            }
        });
    }
    // Closing the parent's last write end of the gate releases every child at once.
    close(start[0]);
    close(start[1]);
    // The main thread's arrival completes the latch and releases the threads.
    go.arrive_and_wait();
    for (auto& thread : threads) thread.join();
    for (const auto& [pid, answer] : children) {
        // A zeroed buffer of 64 bytes leaves room for the 40 characters of a thumbprint.
        char buffer[64] = {};
        // A single read; it stops at end of file once the child has written and exited.
        const ssize_t length = read(answer, buffer, sizeof buffer);
        close(answer);
        int status = 0;
        // The child is reaped after its answer has been read, and only a normal exit with code 0
        // passes.
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        // A failed read returns -1, clamped to 0 so that the answer is an empty string; the
        // answers follow the threads' entries.
        thumbprints.emplace_back(buffer, static_cast<std::size_t>(std::max<ssize_t>(length, 0)));
    }

    // A store that may not create, opened after everyone finished, must find the pair that all six
    // openers reported.
    const CertificateStore store(pki, log.sink());
    const std::string on_disk = store.own_identity(request, false).certificate.thumbprint_hex();
    // All six thumbprints equal the one on disk, so every opener, in either process, got the same
    // pair.
    for (const auto& thumbprint : thumbprints) EXPECT_EQ(thumbprint, on_disk);
    EXPECT_TRUE(files_hold_a_matching_pair(store));
    // No temporary or lock file is left beside the pair in either folder.
    EXPECT_EQ(names_in(pki / "own"), std::set<std::string>{"cert.der"});
    EXPECT_EQ(names_in(pki / "private"), std::set<std::string>{"private.pem"});
    // At most one line: only this process's threads log here, since the children drop their lines,
    // so zero lines is expected when a child created the pair.
    EXPECT_LE(log.lines.size(), 1u);
}

// Server certificates made once for the whole table by the openssl command.
struct Material {
    // Holds the files openssl wrote; declared first, so it is removed only after every certificate
    // that refers to them.
    testing::TempDir folder{"qm-pki-material"};
    test::OpensslCertificate server;     // self-signed, 2048 bits, urn:test:server
    test::OpensslCertificate renewed;    // the same name and URI as `server`, another key
    test::OpensslCertificate twin;       // another server that ships with the URI of `server`
    test::OpensslCertificate neighbour;  // self-signed, 2048 bits, urn:test:neighbour
    test::OpensslCertificate small;      // self-signed, 1024 bits, urn:test:server
    test::OpensslCertificate authority;  // a certification authority
    test::OpensslCertificate rekeyed;    // same name as the authority, another key
    test::OpensslCertificate leaf;       // issued by the authority, urn:test:leaf
};

// Every test of this fixture shares one set of certificates made by the openssl command before the
// first test and freed after the last.
class ServerCertificateCheck : public ::testing::Test {
protected:
    // Runs once before the first test of the suite, so each certificate is made only once for
    // every row of every table.
    static void SetUpTestSuite() {
        material_ = std::make_unique<Material>();
        const fs::path& at = material_->folder.path();
        // The URI in the subject alternative names is what a check compares with the expected
        // application URI.
        material_->server = test::openssl_self_signed(at, "Test Server", 2048, "URI:urn:test:server,DNS:localhost");
        material_->small = test::openssl_self_signed(at, "Small", 1024, "URI:urn:test:server");
        material_->neighbour = test::openssl_self_signed(at, "Neighbour", 2048, "URI:urn:test:neighbour");
        // An empty extension string, so the authority carries no application URI.
        material_->authority = test::openssl_self_signed(at, "Authority", 2048, "");
        // `rekeyed` and `renewed` each share a common name with a certificate made above, and are
        // made in a folder of their own.
        fs::create_directories(at / "other");
        material_->rekeyed = test::openssl_self_signed(at / "other", "Authority", 2048, "");
        material_->renewed =
            test::openssl_self_signed(at / "other", "Test Server", 2048, "URI:urn:test:server,DNS:localhost");
        material_->twin = test::openssl_self_signed(at, "Twin Server", 2048, "URI:urn:test:server,DNS:localhost");
        // Signed by `authority`, so it verifies only once that authority's certificate lies in the
        // trusted folder.
        material_->leaf = test::openssl_issued(at, "Leaf", material_->authority, "URI:urn:test:leaf");
        // openssl made them valid from now for 30 days.
        inside_ = std::chrono::system_clock::now() + std::chrono::hours(1);
    }
    // Frees the certificates and removes their folder after the suite's last test.
    static void TearDownTestSuite() { material_.reset(); }

    static std::unique_ptr<Material> material_;
    static std::chrono::system_clock::time_point inside_;
};

// Static members of the fixture need one definition outside the class.
std::unique_ptr<Material> ServerCertificateCheck::material_;
std::chrono::system_clock::time_point ServerCertificateCheck::inside_;

// Which instant a row checks at: inside the validity period, one second after its end, one second
// before its start, or its last second.
enum class When { inside, after_end, before_start, last_second };

// Derives the instant from the presented certificate's own dates, e.g. one second past not_after
// for `after_end`.
std::chrono::system_clock::time_point moment(When when, const Bytes& der,
                                             std::chrono::system_clock::time_point inside) {
    // Returns before parsing, so rows with DER that cannot be parsed, such as the garbage row,
    // work as long as they check inside.
    if (when == When::inside) return inside;
    const Certificate certificate = Certificate::from_der(der);
    switch (when) {
        case When::after_end: return certificate.not_after() + std::chrono::seconds(1);
        case When::before_start: return certificate.not_before() - std::chrono::seconds(1);
        // Covers `last_second`: exactly not_after, which the table expects to be accepted, so the
        // end of the period counts as valid.
        default: return certificate.not_after();
    }
}

// A file the row writes into the store before its check.
struct Placed {
    std::string folder;  // "trusted" or "rejected"
    std::string file;
    Bytes bytes;
};

// The endpoint address the checks come from, unless a row says otherwise.
const std::string kAddress = "plant-a:4840";

// One check of a server certificate: what the store holds, the check's arguments and its outcome. Unless a
// row says otherwise the check expects "urn:test:server", allows 2048 to 4096 bits, trusts the unknown, runs
// inside the validity period and accepts without writing anything.
struct ServerCase {
    std::string name = {};
    // The DER presented to the check, which is also what an accepted certificate must hold.
    Bytes der = {};
    std::vector<Placed> placed = {};
    std::string expected_uri = "urn:test:server";
    // Both bounds count as inside: the row with {2048, 2048} accepts a 2048-bit key.
    KeySizeRange key_sizes{2048, 4096};
    // With true an unknown certificate that passes every check is written to the trusted folder
    // and logged.
    bool trust_unknown = true;
    When when = When::inside;
    StatusCode expected = status::Good;
    // An empty text always matches, since searching for an empty string finds it at 0.
    std::string text = {};            // in the error's text
    // When true the trusted folder must gain exactly trusted_file_name of the presented
    // certificate and one log line.
    bool written_to_trusted = false;  // under the store's own file name
};

TEST_F(ServerCertificateCheck, ChecksInOrderAndTrustsTheUnknownOnlyWhenAllowed) {
    // The rows fix the order of the checks: a rejected copy is refused before the signature is
    // verified, a bad signature fails even when trusted, time comes before the URI, the URI before
    // the key size, and a key outside the range fails even when trusted.
    const Material& m = *material_;
    // A changed copy of the server's certificate that the table expects to fail on its signature;
    // `tampered_leaf` does the same for the issued certificate.
    const Bytes tampered = test::flipped_from_end(m.server.der);
    const Bytes tampered_leaf = test::flipped_from_end(m.leaf.der);
    // Short names for the status codes the rows expect.
    const auto untrusted = status::BadCertificateUntrusted;
    const auto invalid = status::BadCertificateInvalid;
    const auto time_invalid = status::BadCertificateTimeInvalid;
    const auto uri_invalid = status::BadCertificateUriInvalid;
    const auto policy_failed = status::BadCertificatePolicyCheckFailed;
    // clang-format off
    const ServerCase cases[] = {
        {.name = "unknown, trusted on first use", .der = m.server.der, .written_to_trusted = true},
        {.name = "unknown, trust off", .der = m.server.der, .trust_unknown = false, .expected = untrusted,
         .text = "not in the trusted folder"},
        {.name = "trusted under any name", .der = m.server.der, .placed = {{"trusted", "my server.DER", m.server.der}},
         .trust_unknown = false},
        {.name = "rejected by hand", .der = m.server.der, .placed = {{"rejected", "dropped by hand.der", m.server.der}},
         .expected = untrusted, .text = "rejected folder as dropped by hand.der"},
        {.name = "rejected and trusted", .der = m.server.der,
         .placed = {{"trusted", "a.der", m.server.der}, {"rejected", "b.der", m.server.der}},
         .expected = untrusted, .text = "rejected folder as b.der"},
        {.name = "rejected comes before the signature", .der = tampered, .placed = {{"rejected", "t.der", tampered}},
         .expected = untrusted, .text = "rejected"},
        {.name = "garbage", .der = {1, 2, 3, 4}, .expected = invalid},
        {.name = "tampered signature", .der = tampered, .expected = invalid, .text = "signature"},
        {.name = "tampered even when trusted", .der = tampered, .placed = {{"trusted", "t.der", tampered}},
         .expected = invalid, .text = "signature"},
        {.name = "expired", .der = m.server.der, .when = When::after_end, .expected = time_invalid,
         .text = "valid from"},
        {.name = "not yet valid", .der = m.server.der, .when = When::before_start, .expected = time_invalid,
         .text = "valid from"},
        {.name = "expired and trusted", .der = m.server.der, .placed = {{"trusted", "s.der", m.server.der}},
         .when = When::after_end, .expected = time_invalid},
        {.name = "last valid second", .der = m.server.der, .when = When::last_second, .written_to_trusted = true},
        {.name = "time comes before the URI", .der = m.server.der, .expected_uri = "urn:other",
         .when = When::after_end, .expected = time_invalid},
        {.name = "wrong application URI", .der = m.server.der, .expected_uri = "urn:other", .expected = uri_invalid,
         .text = "\"urn:test:server\" is not the server's \"urn:other\""},
        {.name = "no URI expected", .der = m.server.der, .expected_uri = "", .written_to_trusted = true},
        {.name = "URI comes before the key size", .der = m.small.der, .expected_uri = "urn:other",
         .expected = uri_invalid},
        {.name = "key too small", .der = m.small.der, .expected = policy_failed,
         .text = "1024 bits, outside 2048 to 4096"},
        {.name = "key too small, trusted", .der = m.small.der, .placed = {{"trusted", "s.der", m.small.der}},
         .trust_unknown = false, .expected = policy_failed},
        {.name = "key too large", .der = m.server.der, .key_sizes = {1024, 1536}, .expected = policy_failed,
         .text = "2048 bits"},
        {.name = "key size at both bounds", .der = m.server.der, .key_sizes = {2048, 2048},
         .written_to_trusted = true},
        {.name = "issued by a trusted authority", .der = m.leaf.der, .placed = {{"trusted", "ca.der", m.authority.der}},
         .expected_uri = "urn:test:leaf", .written_to_trusted = true},
        {.name = "issued by an unknown authority", .der = m.leaf.der, .expected_uri = "urn:test:leaf",
         .expected = untrusted, .text = "issuer is not in the trusted folder"},
        {.name = "issued, trusted itself", .der = m.leaf.der, .placed = {{"trusted", "leaf.der", m.leaf.der}},
         .expected_uri = "urn:test:leaf", .trust_unknown = false},
        {.name = "issuer's name, another key", .der = m.leaf.der, .placed = {{"trusted", "ca.der", m.rekeyed.der}},
         .expected_uri = "urn:test:leaf", .expected = invalid, .text = "does not verify with its issuer's key"},
        {.name = "issued, tampered", .der = tampered_leaf, .placed = {{"trusted", "ca.der", m.authority.der}},
         .expected_uri = "urn:test:leaf", .expected = invalid},
        {.name = "another certificate of the server trusted, trust off", .der = m.renewed.der,
         .placed = {{"trusted", "s.der", m.server.der}}, .trust_unknown = false, .expected = untrusted,
         .text = "not in the trusted folder"},
        {.name = "another certificate of the server trusted, expired", .der = m.renewed.der,
         .placed = {{"trusted", "s.der", m.server.der}}, .when = When::after_end, .expected = time_invalid},
        {.name = "another certificate of the server trusted, wrong URI", .der = m.renewed.der,
         .placed = {{"trusted", "s.der", m.server.der}}, .expected_uri = "urn:other", .expected = uri_invalid},
        {.name = "another certificate of the server trusted by hand or an earlier version: no address pinned",
         .der = m.renewed.der, .placed = {{"trusted", trusted_file_name(Certificate::from_der(m.server.der)),
                                           m.server.der}},
         .written_to_trusted = true},
        {.name = "no application URI: nothing to compare", .der = m.rekeyed.der,
         .placed = {{"trusted", "ca.der", m.authority.der}}, .expected_uri = "", .written_to_trusted = true},
        {.name = "unreadable and foreign files skipped", .der = m.server.der,
         .placed = {{"trusted", "junk.der", {0x30, 0x00}}, {"rejected", "junk.der", {9, 9}},
                    {"rejected", "notes.txt", m.server.der}},
         .written_to_trusted = true},
    };
    // clang-format on
    for (const auto& c : cases) {
        // Every row gets a fresh store, so no row sees another's trusted or rejected files.
        SCOPED_TRACE(c.name);
        // The folder is declared before the store that lives in it and is removed after it.
        testing::TempDir folder("qm-pki");
        LogLines log;
        const CertificateStore store(folder.path(), log.sink());
        // Written before the check, under the row's own file names, which need not match the
        // store's naming.
        for (const auto& placed : c.placed)
            test::write_bytes(folder.path() / placed.folder / placed.file, placed.bytes);
        // A folder and broken symbolic links named like certificates sit in both folders of every
        // row; the check must pass over them, and they are part of `trusted_before`.
        fs::create_directory(store.trusted_folder() / "folder.der");
        fs::create_symlink(folder.path() / "gone", store.trusted_folder() / "gone.der");
        fs::create_symlink(folder.path() / "gone", store.rejected_folder() / "gone.der");
        // Taken after everything was placed, so only what the check itself writes can change the
        // set.
        const std::set<std::string> trusted_before = names_in(store.trusted_folder());

        std::string description;
        std::optional<Certificate> accepted;
        const StatusCode status = status_of(
            [&] {
                // The instant comes from the presented certificate's dates, or is `inside_` for
                // rows checked inside the period.
                accepted = store.check_server_certificate(c.der, kAddress, c.expected_uri, c.key_sizes,
                                                          c.trust_unknown, moment(c.when, c.der, inside_));
            },
            &description);

        // The row's status and its text, searched in what the error said.
        EXPECT_EQ(status, c.expected) << description;
        EXPECT_NE(description.find(c.text), std::string::npos) << description;
        // An accepted check returns the certificate it was given.
        if (c.expected == status::Good) {
            ASSERT_TRUE(accepted.has_value());
            EXPECT_EQ(accepted->der(), c.der);
        }
        // The trusted folder may change only by the store's one new file, and only in rows that
        // expect it.
        std::set<std::string> trusted_expected = trusted_before;
        if (c.written_to_trusted) trusted_expected.insert(trusted_file_name(Certificate::from_der(c.der)));
        EXPECT_EQ(names_in(store.trusted_folder()), trusted_expected);
        // Each write to the trusted folder logs exactly one line; refusals log nothing here.
        EXPECT_EQ(log.lines.size(), c.written_to_trusted ? 1u : 0u);
    }
}

TEST_F(ServerCertificateCheck, TrustOnFirstUseWritesTheDerPubliclyAndSaysSo) {
    // The certificate is parsed to build the file name and the parts the log line must name.
    const Certificate certificate = Certificate::from_der(material_->server.der);
    const struct {
        std::string name;
        bool with_sink;
    } cases[] = {{"sink given", true}, {"no sink: standard error", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::TempDir folder("qm-pki");
        LogLines log;
        // An empty LogSink stands for no sink: the store then writes its line to standard error.
        const CertificateStore store(folder.path(), c.with_sink ? log.sink() : LogSink{});
        // A umask of 0077 would strip group and others from a new file, so the expected 0644 below
        // shows the store sets the file's mode itself.
        const mode_t previous = ::umask(0077);
        ::testing::internal::CaptureStderr();
        store.check_server_certificate(material_->server.der, kAddress, "urn:test:server", {2048, 4096}, true,
                                       inside_);
        // Standard error is captured only around the check, so the captured text holds just the
        // store's line.
        const std::string error_output = ::testing::internal::GetCapturedStderr();
        ::umask(previous);

        // The file name is the common name with its space turned into an underscore, then "_", the
        // thumbprint in hex and ".der".
        const fs::path file = store.trusted_folder() / ("Test_Server_" + certificate.thumbprint_hex() + ".der");
        EXPECT_EQ(names_in(store.trusted_folder()), std::set<std::string>{file.filename().string()});
        EXPECT_EQ(test::read_bytes(file), material_->server.der);
        // 0644: the trusted copy holds only a public certificate, unlike the 0600 key file.
        EXPECT_EQ(mode_of(file),
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);

        // The line is taken from the sink when there is one and from standard error otherwise.
        const std::string line = c.with_sink ? (log.lines.empty() ? "" : log.lines[0]) : error_output;
        // With a sink, nothing goes to standard error.
        EXPECT_EQ(c.with_sink ? error_output : std::string(), "");
        // The line names the thumbprint, the subject's common name, the application URI and the
        // full path of the new file.
        for (const std::string& part : {certificate.thumbprint_hex(), std::string("CN=Test Server"),
                                        std::string("urn:test:server"), file.string()}) {
            EXPECT_NE(line.find(part), std::string::npos) << part << " not in " << line;
        }

        // The next contact finds it trusted, also with trust on first use switched off.
        EXPECT_NO_THROW(
            store.check_server_certificate(material_->server.der, kAddress, "urn:test:server", {2048, 4096}, false,
                                           inside_));
    }
}

// One check in the life of a store, and what the store holds afterwards.
struct Step {
    // Steps share one store, so each one's expectations rest on what the steps before it left
    // behind.
    std::string name;
    Bytes der;
    std::string address;
    std::string expected_uri;
    StatusCode expected;
    // Each part must appear in the error's text; an empty list checks nothing.
    std::vector<std::string> text;   // parts of the error's text
    std::set<std::string> trusted;   // afterwards
    std::set<std::string> rejected;  // afterwards
    // A running count of log lines since the store was made, not just this step's.
    std::size_t log_lines;           // afterwards, in all
    // Runs before the check, e.g. to move or remove files the way a user would.
    std::function<void()> before = {};
};

// Every check allows trust on first use and keys of 2048 to 4096 bits; only the DER, address and
// expected URI vary by step.
void check_steps(const CertificateStore& store, const LogLines& log, std::span<const Step> steps,
                 std::chrono::system_clock::time_point now) {
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        // Run first, so the check sees the folders as the user left them.
        if (step.before) step.before();
        std::string description;
        const StatusCode status = status_of(
            [&] { store.check_server_certificate(step.der, step.address, step.expected_uri, {2048, 4096}, true, now); },
            &description);
        EXPECT_EQ(status, step.expected) << description;
        for (const std::string& part : step.text)
            EXPECT_NE(description.find(part), std::string::npos) << part << " not in " << description;
        // A Good check throws nothing, so its description must stay empty.
        if (step.expected == status::Good) {
            EXPECT_EQ(description, "");
        }
        // After every step, both folders must hold exactly the listed names.
        EXPECT_EQ(names_in(store.trusted_folder()), step.trusted);
        EXPECT_EQ(names_in(store.rejected_folder()), step.rejected);
        // The total so far, so a step that logs nothing keeps the previous count.
        EXPECT_EQ(log.lines.size(), step.log_lines);
    }
}

// The text of the certificate's address file; nothing when it has none.
std::optional<std::string> address_file_text(const CertificateStore& store, const Certificate& certificate) {
    // The address file of a certificate is its thumbprint in hex with ".txt" in the store's folder
    // of first-trusted addresses.
    const fs::path file = store.first_trusted_addresses_folder() / (certificate.thumbprint_hex() + ".txt");
    // An absent file gives nullopt, which is not the same as an empty file.
    if (!fs::exists(file)) return std::nullopt;
    const Bytes bytes = test::read_bytes(file);
    return std::string(bytes.begin(), bytes.end());
}

// Writes or overwrites a certificate's address file, as the store would have left it.
void write_address_file(const CertificateStore& store, const Certificate& certificate, const std::string& text) {
    // The folder may not exist yet in a fresh store.
    fs::create_directories(store.first_trusted_addresses_folder());
    test::write_bytes(store.first_trusted_addresses_folder() / (certificate.thumbprint_hex() + ".txt"),
                      Bytes(text.begin(), text.end()));
}

// A certificate parsed, and the name of its file in the store's folders.
struct Stored {
    // `certificate` is declared before `file`, so it is initialized first and `file` can be
    // derived from it.
    explicit Stored(const Bytes& der) : certificate(Certificate::from_der(der)), file(trusted_file_name(certificate)) {}
    Certificate certificate;
    std::string file;
};

// A fresh store whose trusted folder holds the server's certificate with an address file of the given text.
struct StoreTrustingServer {
    // The store is built before this body runs; its trusted folder gets the server's certificate
    // and an address file listing `addresses`.
    StoreTrustingServer(const Material& m, const std::string& addresses) {
        const Certificate server = Certificate::from_der(m.server.der);
        // Placed under the store's own file name, as a first contact would have written it.
        test::write_bytes(store.trusted_folder() / trusted_file_name(server), m.server.der);
        // The text goes into the file as given, so tables can test any line ends and cases.
        write_address_file(store, server, addresses);
    }
    // The status of a check of `der` for "urn:test:server" at kAddress.
    StatusCode check(const Bytes& der, std::chrono::system_clock::time_point now, std::string* description) const {
        // Checks at kAddress for "urn:test:server" with trust on first use and keys of 2048 to
        // 4096 bits.
        return status_of(
            [&] { store.check_server_certificate(der, kAddress, "urn:test:server", {2048, 4096}, true, now); },
            description);
    }
    // Declared before `store`, so the folder exists when the store is built inside it.
    testing::TempDir folder{"qm-pki"};
    LogLines log;
    const CertificateStore store{folder.path(), log.sink()};
};

// The parts of the text that refuses `presented` as a changed certificate of the server that `trusted` was first
// trusted for.
std::vector<std::string> changed_text(const CertificateStore& store, const Certificate& trusted,
                                      const Certificate& presented) {
    // The file names in the text come from the same function the store uses, so they match what
    // lies in each folder.
    const std::string trusted_file = trusted_file_name(trusted);
    const std::string presented_file = trusted_file_name(presented);
    // The refusal must name both thumbprints, the URI, the trusted file, where the presented copy
    // was put in the rejected folder, and that moving it into the trusted folder accepts it.
    return {"the server's certificate changed", trusted.thumbprint_hex(), presented.thumbprint_hex(),
            "\"urn:test:server\"", store.trusted_folder().string() + " holds", trusted_file,
            "rejected folder " + store.rejected_folder().string() + " as " + presented_file,
            "move " + presented_file + " from the rejected folder into the trusted folder"};
}

// One store through the life of a server: trusted on first contact, then held to that certificate at its address
// until the user moves a new one into the trusted folder. Another server that ships with the same application URI
// at another address is a first contact of its own.
TEST_F(ServerCertificateCheck, AServerKeepsItsFirstCertificateAtItsAddressUntilTheUserTrustsAnother) {
    const Material& m = *material_;
    testing::TempDir folder("qm-pki");
    LogLines log;
    const CertificateStore store(folder.path(), log.sink());
    // `first` and `second` are two certificates of the same server and URI; `twin` is another
    // server made with the same URI.
    const Certificate first = Certificate::from_der(m.server.der);
    const Certificate second = Certificate::from_der(m.renewed.der);
    const Certificate twin = Certificate::from_der(m.twin.der);
    const std::string first_file = trusted_file_name(first);
    const std::string second_file = trusted_file_name(second);
    const std::string twin_file = trusted_file_name(twin);
    const std::string neighbour_file = trusted_file_name(Certificate::from_der(m.neighbour.der));
    // `server` and `renewed` share their common name, so only the thumbprint part keeps their file
    // names apart.
    ASSERT_NE(first_file, second_file);

    // The refusal text expected where `second` is presented at the address `first` is pinned to.
    const std::vector<std::string> changed = changed_text(store, first, second);
    const std::string a = "plant-a:4840";
    // A bracketed IPv6 address with another port; an address with capitals in its host, as in the
    // third step, pins like the lower-case one.
    const std::string b = "[fe80::1]:4841";
    // clang-format off
    const Step steps[] = {
        {"first contact", m.server.der, a, "urn:test:server", status::Good, {}, {first_file}, {}, 1},
        {"the same certificate again", m.server.der, a, "urn:test:server", status::Good, {}, {first_file}, {}, 1},
        {"another certificate of the server, its host name in capitals", m.renewed.der, "PLANT-A:4840",
         "urn:test:server", status::BadCertificateUntrusted, changed, {first_file}, {second_file}, 2},
        {"and again, now from the rejected folder", m.renewed.der, a, "urn:test:server",
         status::BadCertificateUntrusted, changed, {first_file}, {second_file}, 2},
        {"the rejected certificate at another address", m.renewed.der, b, "urn:test:server",
         status::BadCertificateUntrusted, {"lies in the rejected folder as " + second_file}, {first_file},
         {second_file}, 2},
        {"another server of the same URI at another address: its first contact", m.twin.der, b, "urn:test:server",
         status::Good, {}, {first_file, twin_file}, {second_file}, 3},
        {"another server: its first contact", m.neighbour.der, a, "urn:test:neighbour", status::Good, {},
         {first_file, twin_file, neighbour_file}, {second_file}, 4},
        {"moved into the trusted folder by the user", m.renewed.der, a, "urn:test:server", status::Good, {},
         {first_file, second_file, twin_file, neighbour_file}, {}, 4,
         [&] { fs::rename(store.rejected_folder() / second_file, store.trusted_folder() / second_file); }},
        {"the first is still trusted at its address", m.server.der, a, "urn:test:server", status::Good, {},
         {first_file, second_file, twin_file, neighbour_file}, {}, 4},
        {"and at an address no server of its URI was first trusted at", m.server.der, "plant-c:4840",
         "urn:test:server", status::Good, {}, {first_file, second_file, twin_file, neighbour_file}, {}, 4},
    };
    // clang-format on
    check_steps(store, log, steps, inside_);
    // The steps show that a refused certificate at another address is still refused while its copy
    // lies in the rejected folder, that the same URI at a new address is a first contact of its
    // own, and that once the user moves the copy, it is trusted as it was, byte for byte.
    EXPECT_EQ(test::read_bytes(store.trusted_folder() / second_file), m.renewed.der);
    // Index 1 is the line logged by the third step, when `second` was refused; later refusals of
    // the same copy add no line.
    ASSERT_GE(log.lines.size(), 2u);
    EXPECT_NE(log.lines[1].find("refused the server certificate " + second.thumbprint_hex()), std::string::npos)
        << log.lines[1];
}

// A server trusted at one address cannot stand in for another server of its application URI at the address where
// that one was first trusted: there it is refused as changed, as a certificate never trusted would be, until the
// user moves its copy from the rejected folder into the trusted folder (or removes it). Then it is trusted at
// that address too, and the pin holds for any third certificate.
TEST_F(ServerCertificateCheck, ACertificateTrustedAtOneAddressIsRefusedWhereAnotherOfItsUriWasFirstTrusted) {
    const Material& m = *material_;
    // Three certificates of the URI, each with the file name the store uses in both folders.
    const Stored first(m.server.der), twin(m.twin.der), third(m.renewed.der);
    const std::string a = "plant-a:4840";
    const std::string b = "plant-b:4840";
    const struct {
        std::string name;
        std::function<void(const CertificateStore&)> accept;
    } decisions[] = {
        {"the user moves the copy into the trusted folder",
         [&](const CertificateStore& store) {
             // A rename, as a user's move would be, leaves no copy in the rejected folder.
             fs::rename(store.rejected_folder() / twin.file, store.trusted_folder() / twin.file);
         }},
        {"the user removes the copy",
         [&](const CertificateStore& store) { fs::remove(store.rejected_folder() / twin.file); }},
    };
    for (const auto& decision : decisions) {
        SCOPED_TRACE(decision.name);
        testing::TempDir folder("qm-pki");
        LogLines log;
        const CertificateStore store(folder.path(), log.sink());
        // Both first contacts end up in the trusted folder, and the set stays the same through
        // every later step.
        const std::set<std::string> both = {first.file, twin.file};
        const std::vector<std::string> twin_changed = changed_text(store, first.certificate, twin.certificate);
        // The roles are swapped: here `twin` is the one pinned, at `b`, and `first` is the one
        // presented.
        const std::vector<std::string> first_changed = changed_text(store, twin.certificate, first.certificate);
        // clang-format off
        const Step steps[] = {
            {"first contact at a", m.server.der, a, "urn:test:server", status::Good, {}, {first.file}, {}, 1},
            {"the other server's first contact at b", m.twin.der, b, "urn:test:server", status::Good, {}, both, {},
             2},
            {"the other server's certificate at a, its host name in capitals", m.twin.der, "PLANT-A:4840",
             "urn:test:server", status::BadCertificateUntrusted, twin_changed, both, {twin.file}, 3},
            {"and again, now from the rejected folder", m.twin.der, a, "urn:test:server",
             status::BadCertificateUntrusted, twin_changed, both, {twin.file}, 3},
            {"at b too while its copy lies in the rejected folder", m.twin.der, b, "urn:test:server",
             status::BadCertificateUntrusted, {"lies in the rejected folder as " + twin.file}, both, {twin.file}, 3},
            {decision.name, m.twin.der, a, "urn:test:server", status::Good, {}, both, {}, 3,
             [&] { decision.accept(store); }},
            {"the first certificate still at a", m.server.der, a, "urn:test:server", status::Good, {}, both, {}, 3},
            {"the other still at b", m.twin.der, b, "urn:test:server", status::Good, {}, both, {}, 3},
            {"a third certificate of the URI at a", m.renewed.der, a, "urn:test:server",
             status::BadCertificateUntrusted, {"the server's certificate changed", "move " + third.file}, both,
             {third.file}, 4},
            {"the first certificate at b, where the other was first trusted", m.server.der, b, "urn:test:server",
             status::BadCertificateUntrusted, first_changed, both, {first.file, third.file}, 5},
        };
        // clang-format on
        check_steps(store, log, steps, inside_);
        // In both decisions the trusted copy is still the twin's certificate from its first
        // contact at `b`.
        EXPECT_EQ(test::read_bytes(store.trusted_folder() / twin.file), m.twin.der);
        // "b" first, from the twin's first contact, then "a", added when it was refused at `a` and
        // its copy went to the rejected folder.
        EXPECT_EQ(address_file_text(store, twin.certificate), b + "\n" + a + "\n");
        // The first's file gained `b` in the last step, when its refused copy was written to the
        // rejected folder.
        EXPECT_EQ(address_file_text(store, first.certificate), a + "\n" + b + "\n");
        // The third was only ever refused, so it never got an address file.
        EXPECT_EQ(address_file_text(store, third.certificate), std::nullopt);
    }
}

// A trusted certificate presented where another certificate of its application URI is pinned: what its address
// file lists decides, and the address is added to it only once its copy lies in the rejected folder.
TEST_F(ServerCertificateCheck, ATrustedCertificateIsRefusedOnlyWhereItIsNotListedAndAnotherIsPinned) {
    const Material& m = *material_;
    const Certificate twin = Certificate::from_der(m.twin.der);
    // The twin is placed in the trusted folder by each row, with or without an address file.
    const std::string twin_file = trusted_file_name(twin);
    const struct {
        std::string name;
        std::string server_addresses;
        std::optional<std::string> twin_addresses;
        // When true, a folder blocks the place of the twin's copy in the rejected folder, so that
        // copy cannot be written.
        bool rejected_copy_blocked = false;
        StatusCode expected = status::Good;
        std::string text = {};
        std::optional<std::string> twin_addresses_after = {};  // when not as before
    } cases[] = {
        {"placed by hand: no address file", "plant-a:4840\n", std::nullopt},
        {"listed here only", "plant-a:4840\n", "plant-a:4840\n"},
        {"listed here after another address", "plant-a:4840\n", "plant-b:4840\nplant-a:4840\n"},
        {"no certificate of its URI pinned here", "plant-c:4840\n", "plant-b:4840\n"},
        {"listed elsewhere, another pinned here", "plant-a:4840\n", "plant-b:4840\n", false,
         status::BadCertificateUntrusted, "the server's certificate changed", "plant-b:4840\nplant-a:4840\n"},
        {"listed elsewhere, the other pinned here after its first address", "plant-c:4840\nplant-a:4840\n",
         "plant-b:4840", false, status::BadCertificateUntrusted, "the server's certificate changed",
         "plant-b:4840\nplant-a:4840\n"},
        {"the rejected copy cannot be written", "plant-a:4840\n", "plant-b:4840\n", true,
         status::BadCertificateUntrusted, "cannot be written to the rejected folder"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The server's certificate is trusted and listed at the row's addresses; its address file
        // decides where it is pinned.
        const StoreTrustingServer placed(m, c.server_addresses);
        const CertificateStore& store = placed.store;
        // Placed under the store's own name, so the check finds the twin trusted.
        test::write_bytes(store.trusted_folder() / twin_file, m.twin.der);
        // Rows without text leave the twin with no address file, as a copy placed by hand would
        // be.
        if (c.twin_addresses) write_address_file(store, twin, *c.twin_addresses);
        // A folder where the copy would go: the rename onto it fails, whoever runs the test.
        if (c.rejected_copy_blocked) fs::create_directories(store.rejected_folder() / twin_file / "in-the-way");

        std::string description;
        // Each row checks the twin at plant-a:4840.
        EXPECT_EQ(placed.check(m.twin.der, inside_, &description), c.expected) << description;
        EXPECT_NE(description.find(c.text), std::string::npos) << description;
        // Unless a row names the text after the check, the twin's address file must be as it was,
        // or still absent. A refused row adds plant-a after a line end, even when the old text
        // ended without one: "plant-b:4840" becomes "plant-b:4840\nplant-a:4840\n".
        EXPECT_EQ(address_file_text(store, twin), c.twin_addresses_after ? c.twin_addresses_after : c.twin_addresses);
        // A copy in the rejected folder is expected exactly for refusals whose copy was not
        // blocked.
        const bool copied = c.expected != status::Good && !c.rejected_copy_blocked;
        EXPECT_EQ(fs::is_regular_file(store.rejected_folder() / twin_file), copied);
        // The trusted copy is never removed or changed, even when the twin is refused.
        EXPECT_EQ(test::read_bytes(store.trusted_folder() / twin_file), m.twin.der);
    }
}

// What an address file lists, however it was written: one address as earlier versions wrote it, or several, one a
// line, in any case, with or without line ends. A certificate pins every address its file lists.
TEST_F(ServerCertificateCheck, AnAddressFilePinsEveryAddressItLists) {
    const Material& m = *material_;
    const struct {
        std::string name;
        // The server's address file text; `renewed` is then presented at plant-a:4840.
        std::string addresses;
        bool pinned;
    } cases[] = {
        {"one line, as earlier versions wrote it", "plant-a:4840\n", true},
        {"no line end", "plant-a:4840", true},
        {"capitals and a Windows line end", "PLANT-A:4840\r\n", true},
        {"first trusted elsewhere, then here", "plant-b:4840\nplant-a:4840\n", true},
        {"first trusted here, then elsewhere", "plant-a:4840\nplant-b:4840", true},
        {"blank lines around", "\n\nplant-a:4840\n \n", true},
        {"another address only", "plant-b:4840\n", false},
        {"an address that begins like this one", "plant-a:48401\n", false},
        {"empty", "", false},
    };
    // Each row gets a fresh store trusting the server at the row's addresses.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the server's address file varies; `renewed` has no address file of its own.
        const StoreTrustingServer placed(m, c.addresses);
        std::string description;
        // `renewed` shares the server's URI, so it is refused only where the server's file pins
        // plant-a:4840; otherwise, trust on first use accepts it.
        const StatusCode status = placed.check(m.renewed.der, inside_, &description);
        // Lines are compared whole, ignoring case, "\r" and blank or space-only lines:
        // "plant-a:48401" does not pin plant-a:4840, and an empty file pins nothing.
        EXPECT_EQ(status, c.pinned ? status::BadCertificateUntrusted : status::Good) << description;
        EXPECT_EQ(description.find("the server's certificate changed") != std::string::npos, c.pinned)
            << description;
    }
}

// Letters, digits, '-' and '_' of the common name are kept; every other byte becomes '_', the name
// is cut to 64 bytes, and "_", the thumbprint and ".der" follow.
TEST(TrustedFileName, KeepsSafeCharactersOfTheCommonName) {
    const struct {
        std::string common_name;
        std::string prefix;
    } cases[] = {
        {"Plant-7_Server", "Plant-7_Server_"},
        {"../../etc/passwd", "______etc_passwd_"},
        {"Größe 1", "Gr____e_1_"},
        {std::string(100, 'a'), std::string(64, 'a') + "_"},
    };
    // "../../etc/passwd" becomes "______etc_passwd" because each '.' and '/' is replaced; "Größe
    // 1" becomes "Gr____e_1" because 'ö' and 'ß' are two bytes each in UTF-8, and the space is one
    // more.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.common_name);
        // The pair is made with the given common name, "urn:x" and an empty host name.
        const CreatedCertificate created = create_own_certificate({c.common_name, "urn:x", "", kNow});
        const Certificate certificate = Certificate::from_der(created.certificate_der);
        // The thumbprint follows the kept prefix, so two certificates with the same name still get
        // different files.
        EXPECT_EQ(trusted_file_name(certificate), c.prefix + certificate.thumbprint_hex() + ".der");
    }
}

}  // namespace
}  // namespace qm::opcua::pki
