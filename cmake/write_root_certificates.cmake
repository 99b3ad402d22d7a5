# Turns the committed PEM bundle INPUT into the C++ source OUTPUT that compiles the root certificate set in:
# one raw string per certificate (each stays below the length every compiler must accept), joined at run time.
file(READ ${INPUT} bundle)
string(REGEX MATCHALL "-----BEGIN CERTIFICATE-----[^-]+-----END CERTIFICATE-----" certificates "${bundle}")
list(LENGTH certificates count)
if(count EQUAL 0)
  message(FATAL_ERROR "no certificate in ${INPUT}")
endif()
set(parts "")
foreach(certificate IN LISTS certificates)
  string(APPEND parts "    R\"PEM(${certificate}\n)PEM\",\n")
endforeach()
file(WRITE ${OUTPUT} "// Generated at build time from ${INPUT}.
#include <array>
#include <string>

#include \"commands/update/root_certificates.hpp\"

namespace qm::commands {

namespace {
constexpr std::array<std::string_view, ${count}> certificates{
${parts}};
}  // namespace

std::string_view root_certificates() {
    static const std::string joined = [] {
        std::string all;
        for (const std::string_view certificate : certificates) all += certificate;
        return all;
    }();
    return joined;
}

}  // namespace qm::commands
")
