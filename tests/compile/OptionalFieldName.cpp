// Compiled by the test suite only (syntax check, nothing is linked): the
// optional-field list of an emitter family with a field name its example
// form has, and with ZV_OPTIONAL_FIELD_MISSPELT one it lacks, which must
// not compile.
#include <cstdint>

#include "Zerivox.Graphics.Shader/Decoders/InstFieldsFloatArithmetic.h"
#include "Zerivox.Graphics.Shader/Instructions/InstEmitOperands.h"

namespace Optional {

using Zerivox::Graphics::Shader::Decoders::InstFadd32i;
using Zerivox::Graphics::Shader::Decoders::InstFaddR;

#ifdef ZV_OPTIONAL_FIELD_MISSPELT
ZV_EMIT_OPTIONAL_FIELD(Sta, false, InstFaddR)
#else
ZV_EMIT_OPTIONAL_FIELD(Sat, false, InstFaddR)
// A form with the field reads it (FADD's saturation is bit 50); a form
// without it gives the default whatever its bits hold.
static_assert(Sat(InstFaddR(uint64_t{1} << 50)));
static_assert(!Sat(InstFaddR(0)));
static_assert(!Sat(InstFadd32i(~uint64_t{0})));
#endif

} // namespace Optional
