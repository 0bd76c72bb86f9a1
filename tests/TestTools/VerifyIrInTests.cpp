// Linked into every test executable: each translation a test makes checks
// the IR after every pass, also when the test binary is run by hand rather
// than by ctest (which sets the variable for every test, tools included).
// An explicit ZV_VERIFY_IR=0 in the environment still turns it off.
#include <cstdlib>

namespace {

const bool VerifyIrInTests = [] {
    ::setenv("ZV_VERIFY_IR", "1", /*overwrite=*/0);
    return true;
}();

} // namespace
