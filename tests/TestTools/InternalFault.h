#pragma once
// Which translation failures are the translator's own faults rather than
// answers to bad input. Tests and fuzz targets that feed the translator
// hostile code accept a typed error as the answer to bad code; an error that
// reports a broken internal invariant, or one of no typed kind, is a finding
// whatever the input was.
#include <exception>
#include <string_view>

namespace Zerivox::TestTools {

// True when an error's message (the typed error's own text, or the text the
// console shows, "Kind: message") reports a broken invariant: the IR failing
// its check after a pass, or a state that the decoder, the optimiser, the
// structuriser or a back end never hands on by design.
bool IsInternalFault(std::string_view message);

// True for an error that is no typed translator error (a standard library
// failure escaping, say) or a typed one whose message reports a broken
// invariant.
bool IsInternalFault(const std::exception& error);

} // namespace Zerivox::TestTools
