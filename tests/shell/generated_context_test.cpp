// Checks the generator end to end: the fixture folder was embedded at build time by qm_embed_context.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "shell/asset_table.hpp"
#include "shell/generated_context.hpp"
#include "shipped_documents.hpp"

namespace qm::shell {
namespace {

// Reads the whole file as raw bytes; binary mode keeps line endings untranslated.
std::vector<std::uint8_t> read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Each regular file under QM_FIXTURE_DIST must appear under its "/"-led, forward-slash relative
// path. It must decompress to the file's exact bytes and carry the type its extension gives. The
// final count then shows the table holds nothing else.
TEST(GeneratedContext, EmbedsEveryFileOfTheFolder) {
    const auto context = generate_context();
    const std::filesystem::path dist = QM_FIXTURE_DIST;
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dist)) {
        if (!entry.is_regular_file()) continue;
        ++files;
        const auto key = "/" + std::filesystem::relative(entry.path(), dist).generic_string();
        const Asset* asset = context.assets.find(key);
        ASSERT_NE(asset, nullptr) << key;
        EXPECT_EQ(decompress(*asset), read_file(entry.path())) << key;
        EXPECT_EQ(asset->content_type, content_type_for(key)) << key;
    }
    EXPECT_EQ(context.assets.size(), files);
    EXPECT_EQ(context.assets.find("/assets/app.js")->content_type, "text/javascript");
    EXPECT_EQ(context.assets.find("/assets/bytes.bin")->size, 768u);
}

TEST(GeneratedContext, ServesThroughTheLookup) {
    const auto context = generate_context();
    // The embedded table resolves like any AssetTable: the root gives the page, a bare name gives
    // its .html, a folder gives its index, and escapes are decoded.
    EXPECT_EQ(context.assets.resolve("/"), "/index.html");
    EXPECT_EQ(context.assets.resolve("/settings"), "/settings.html");
    EXPECT_EQ(context.assets.resolve("/docs/"), "/docs/index.html");
    EXPECT_EQ(context.assets.resolve("/assets/nested/a%20b.css"), "/assets/nested/a b.css");
}

TEST(GeneratedContext, CarriesConfigurationPermissionsAndIcon) {
    // The build embedded ui/shell's documents; the context read back holds what they say today.
    const auto context = generate_context();
    expect_context_holds_configuration(context, shipped_document("config.json"));
    expect_permissions_hold_document(context.permissions, shipped_document("permissions.json"));
    // The icon is 32 by 32 RGBA pixels of 4 bytes each. Index 3 is the alpha of pixel (0,0), and
    // (16*32+16)*4+3 = 2115 is the alpha at row 16, column 16.
    ASSERT_EQ(context.icon_rgba.size(), 32u * 32u * 4u);
    // Corners are transparent (rounded tile), the centre column is opaque.
    EXPECT_EQ(context.icon_rgba[3], 0);
    EXPECT_EQ(context.icon_rgba[(16 * 32 + 16) * 4 + 3], 255);
}

}  // namespace
}  // namespace qm::shell
