// Instruction forms that are accepted but have no translation: each reads
// nothing that changes the IR and emits no operation, so its destinations
// keep their previous values and the control transfers among them (JCAL,
// JMP, JMX, LONGJMP, PLONGJMP, PEXIT) transfer no control. They are
// reported so that a shader relying on one can be diagnosed: every one goes
// to the log, and every one whose effect the module lacks is also reported
// as untranslated, which the command-line host notes with the job. The
// cache-control forms (CCTL, CCTLL, CCTLT) are not: compilers place them to
// keep the guest's caches in step with memory changed elsewhere (after an
// atomic, for example), which has no counterpart in the module, whose memory
// model and not a cache instruction decides what a load sees; skipping them
// changes no value the module computes.
#include <string>
#include <string_view>

#include "Zerivox.Common/HexFormat.h"
#include "Zerivox.Graphics.Shader/IGpuAccessor.h"
#include "Zerivox.Graphics.Shader/Instructions/InstEmit.h"
#include "Zerivox.Graphics.Shader/Translation/EmitterContext.h"

namespace Zerivox::Graphics::Shader::Instructions::InstEmit {

using Translation::EmitterContext;

namespace {

void LogSkipped(EmitterContext& context, const char* form) {
    std::string message = "Instruction \"" + std::string(form) + "\" at 0x";
    Common::AppendHex(message, context.CurrOp.Address, 6);
    message += " has no translation; it was skipped.";
    context.GpuAccessor().Log(message);
}

// A form whose effect the module lacks: logged and reported by mnemonic.
void ReportUntranslated(EmitterContext& context, const char* form, std::string_view mnemonic) {
    LogSkipped(context, form);
    context.GpuAccessor().ReportUntranslated(mnemonic, context.CurrOp.Address);
}

} // namespace

#define ZV_UNTRANSLATED(Name, Mnemonic)                                                                                \
    void Name(EmitterContext& context) { ReportUntranslated(context, #Name, Mnemonic); }
#define ZV_CACHE_CONTROL(Name)                                                                                         \
    void Name(EmitterContext& context) { LogSkipped(context, #Name); }

ZV_UNTRANSLATED(B2r, "B2R")
ZV_UNTRANSLATED(R2b, "R2B")
ZV_UNTRANSLATED(Bpt, "BPT")
ZV_CACHE_CONTROL(Cctl)
ZV_CACHE_CONTROL(Cctll)
ZV_CACHE_CONTROL(Cctlt)
ZV_UNTRANSLATED(Cs2r, "CS2R")
ZV_UNTRANSLATED(FchkR, "FCHK")
ZV_UNTRANSLATED(FchkI, "FCHK")
ZV_UNTRANSLATED(FchkC, "FCHK")
ZV_UNTRANSLATED(Getcrsptr, "GETCRSPTR")
ZV_UNTRANSLATED(Setcrsptr, "SETCRSPTR")
ZV_UNTRANSLATED(Getlmembase, "GETLMEMBASE")
ZV_UNTRANSLATED(Setlmembase, "SETLMEMBASE")
ZV_UNTRANSLATED(Ide, "IDE")
ZV_UNTRANSLATED(IdpR, "IDP")
ZV_UNTRANSLATED(IdpC, "IDP")
ZV_UNTRANSLATED(ImadspR, "IMADSP")
ZV_UNTRANSLATED(ImadspI, "IMADSP")
ZV_UNTRANSLATED(ImadspC, "IMADSP")
ZV_UNTRANSLATED(ImadspRc, "IMADSP")
ZV_UNTRANSLATED(Jcal, "JCAL")
ZV_UNTRANSLATED(Jmp, "JMP")
ZV_UNTRANSLATED(Jmx, "JMX")
ZV_UNTRANSLATED(Ld, "LD")
ZV_UNTRANSLATED(St, "ST")
ZV_UNTRANSLATED(Lepc, "LEPC")
ZV_UNTRANSLATED(Longjmp, "LONGJMP")
ZV_UNTRANSLATED(Plongjmp, "PLONGJMP")
ZV_UNTRANSLATED(Pexit, "PEXIT")
ZV_UNTRANSLATED(Pixld, "PIXLD")
ZV_UNTRANSLATED(PrmtR, "PRMT")
ZV_UNTRANSLATED(PrmtI, "PRMT")
ZV_UNTRANSLATED(PrmtC, "PRMT")
ZV_UNTRANSLATED(PrmtRc, "PRMT")
ZV_UNTRANSLATED(Ram, "RAM")
ZV_UNTRANSLATED(Rtt, "RTT")
ZV_UNTRANSLATED(Sam, "SAM")
ZV_UNTRANSLATED(Stp, "STP")
ZV_UNTRANSLATED(Txa, "TXA")
ZV_UNTRANSLATED(Vabsdiff, "VABSDIFF")
ZV_UNTRANSLATED(Vabsdiff4, "VABSDIFF4")
ZV_UNTRANSLATED(Vadd, "VADD")
ZV_UNTRANSLATED(Vset, "VSET")
ZV_UNTRANSLATED(Vshl, "VSHL")
ZV_UNTRANSLATED(Vshr, "VSHR")

#undef ZV_UNTRANSLATED
#undef ZV_CACHE_CONTROL

// The vertex-stage vote has nothing worth reporting: it only steers work
// distribution on the guest.
void Votevtg(EmitterContext&) {}

} // namespace Zerivox::Graphics::Shader::Instructions::InstEmit
