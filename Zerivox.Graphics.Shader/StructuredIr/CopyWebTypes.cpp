#include "Zerivox.Graphics.Shader/StructuredIr/CopyWebTypes.h"

#include <algorithm>
#include <functional>
#include <utility>

#include "Zerivox.Common/Exceptions.h"
#include "Zerivox.Graphics.Shader/IntermediateRepresentation/Operand.h"
#include "Zerivox.Graphics.Shader/IntermediateRepresentation/Operation.h"
#include "Zerivox.Graphics.Shader/StructuredIr/InstructionInfo.h"
#include "Zerivox.Graphics.Shader/StructuredIr/OperandInfo.h"

namespace Zerivox::Graphics::Shader::StructuredIr {

using namespace IntermediateRepresentation;
using Translation::AggregateType;

std::optional<AggregateType> CopyWebTypes::ShortWalk(Operand* operand) {
    // Breadth-first, each value queued once, the queue doubling as the
    // visited list (a scan: it stays short). Each reader looked at is a
    // step, and a value is queued only at a step.
    Operand* queue[ShortWalkSteps + 1];
    std::size_t queued = 0;
    std::size_t steps = 0;
    queue[queued++] = operand;
    for (std::size_t head = 0; head < queued; head++) {
        Operand* current = queue[head];
        for (INode* user : current->Uses) {
            if (++steps > ShortWalkSteps) return std::nullopt;
            Operation* operation = user->AsOperation();
            if (operation == nullptr) continue;
            if (operation->Inst == Instruction::Copy) {
                Operand* dest = operation->Dest();
                if (dest == nullptr) continue;
                if (dest->Type != OperandType::LocalVariable) return OperandInfo::GetVarType(dest->Type);
                if (std::find(queue, queue + queued, dest) == queue + queued) queue[queued++] = dest;
                continue;
            }
            for (int32_t i = 0; i < operation->SourcesCount(); i++) {
                if (operation->GetSource(i) == current) return InstructionInfo::GetSrcVarType(operation->Inst, i);
            }
        }
    }
    return AggregateType::S32;
}

AggregateType CopyWebTypes::Get(Operand* operand) {
    // A value explored before (its web was too large for a short walk) is
    // answered from there; most functions have no such web.
    if (!_index.empty()) {
        auto found = _index.find(operand);
        if (found != _index.end()) return Resolve(found->second);
    }
    if (std::optional<AggregateType> type = ShortWalk(operand)) return *type;
    const auto start = static_cast<uint32_t>(_nodes.size());
    Explore(start, operand);
    return Resolve(start);
}

void CopyWebTypes::Clear() {
    std::unordered_map<const Operand*, uint32_t>().swap(_index);
    _nodes.clear();
    _successors.clear();
}

uint32_t CopyWebTypes::NodeOf(Operand* operand) {
    auto [entry, added] = _index.try_emplace(operand, static_cast<uint32_t>(_nodes.size()));
    if (added) {
        if (_nodes.size() >= Unreached) throw Common::InvalidOperationException("Too many copied values to type.");
        _nodes.push_back(Node{operand});
    }
    return entry->second;
}

void CopyWebTypes::Explore(uint32_t start, Operand* operand) {
    // Every node made from here on is new, and each is looked at once: its
    // readers in use order up to the first that decides (a node with one
    // needs no copies), else every copy into a local.
    NodeOf(operand);
    std::vector<Operand*>& copies = _copies;
    for (auto next = static_cast<std::size_t>(start); next < _nodes.size(); next++) {
        Operand* current = _nodes[next].Operand;
        copies.clear();
        for (INode* user : current->Uses) {
            Operation* operation = user->AsOperation();
            if (operation == nullptr) continue;
            if (operation->Inst == Instruction::Copy) {
                Operand* dest = operation->Dest();
                if (dest == nullptr) continue;
                if (dest->Type == OperandType::LocalVariable) {
                    copies.push_back(dest);
                    continue;
                }
                _nodes[next].Reader = ReaderKind::Destination;
                _nodes[next].DestinationType = dest->Type;
                break;
            }
            int32_t position = 0;
            while (position < operation->SourcesCount() && operation->GetSource(position) != current) position++;
            if (position == operation->SourcesCount()) continue;
            _nodes[next].Reader = ReaderKind::Source;
            _nodes[next].ReaderInst = operation->Inst;
            _nodes[next].Position = position;
            break;
        }
        const auto first = static_cast<uint32_t>(_successors.size());
        if (_nodes[next].Reader == ReaderKind::None) {
            for (Operand* dest : copies) {
                const uint32_t successor = NodeOf(dest);
                _successors.push_back(successor);
            }
        }
        _nodes[next].First = first;
        _nodes[next].Last = static_cast<uint32_t>(_successors.size());
    }

    // Distances of the new nodes, shortest first: a node with a reader is at
    // 0, one with a copy into a node explored before at that node's distance
    // plus one, and a copy into a settled node settles its source one
    // further. Copies are followed backwards within the new nodes.
    const std::size_t count = _nodes.size() - start;
    std::vector<uint32_t>& sourceStart = _sourceStart;
    sourceStart.assign(count + 1, 0);
    auto isNew = [&](uint32_t node) { return node >= start; };
    for (std::size_t i = 0; i < count; i++) {
        const Node& node = _nodes[start + i];
        for (uint32_t s = node.First; s < node.Last; s++) {
            if (isNew(_successors[s])) sourceStart[_successors[s] - start + 1]++;
        }
    }
    for (std::size_t i = 0; i < count; i++) sourceStart[i + 1] += sourceStart[i];
    std::vector<uint32_t>& sources = _sources;
    sources.resize(sourceStart[count]);
    std::vector<uint32_t>& filled = _sourceFill;
    filled.assign(sourceStart.begin(), sourceStart.end() - 1);

    // A min-heap of (distance, node).
    std::vector<std::pair<uint32_t, uint32_t>>& pending = _pending;
    pending.clear();
    auto push = [&](uint32_t distance, uint32_t index) {
        pending.emplace_back(distance, index);
        std::push_heap(pending.begin(), pending.end(), std::greater<>());
    };
    for (std::size_t i = 0; i < count; i++) {
        const auto index = static_cast<uint32_t>(start + i);
        const Node& node = _nodes[index];
        if (node.Reader != ReaderKind::None) push(0, index);
        for (uint32_t s = node.First; s < node.Last; s++) {
            const uint32_t successor = _successors[s];
            if (isNew(successor)) {
                sources[filled[successor - start]++] = index;
            } else if (_nodes[successor].Distance != Unreached) {
                push(_nodes[successor].Distance + 1, index);
            }
        }
    }
    while (!pending.empty()) {
        std::pop_heap(pending.begin(), pending.end(), std::greater<>());
        const auto [distance, index] = pending.back();
        pending.pop_back();
        if (_nodes[index].Distance != Unreached) continue;
        _nodes[index].Distance = distance;
        const std::size_t i = index - start;
        for (uint32_t s = sourceStart[i]; s < sourceStart[i + 1]; s++) {
            if (_nodes[sources[s]].Distance == Unreached) push(distance + 1, sources[s]);
        }
    }
}

AggregateType CopyWebTypes::Resolve(uint32_t node) {
    // Along the nearest copies to a node whose type is known or that has
    // the reader; every node passed gets that type.
    std::vector<uint32_t>& path = _path;
    path.clear();
    uint32_t current = node;
    while (!_nodes[current].Typed && _nodes[current].Distance != 0 && _nodes[current].Distance != Unreached) {
        path.push_back(current);
        const Node& at = _nodes[current];
        uint32_t s = at.First;
        while (s < at.Last && _nodes[_successors[s]].Distance != at.Distance - 1) s++;
        if (s == at.Last) throw Common::InvalidOperationException("A copied value lost its nearest reader.");
        current = _successors[s];
    }
    Node& end = _nodes[current];
    if (!end.Typed) {
        end.Type = end.Distance == Unreached ? AggregateType::S32 : ReaderType(end);
        end.Typed = true;
    }
    const AggregateType type = end.Type;
    for (uint32_t passed : path) {
        _nodes[passed].Type = type;
        _nodes[passed].Typed = true;
    }
    return type;
}

AggregateType CopyWebTypes::ReaderType(const Node& node) const {
    if (node.Reader == ReaderKind::Destination) return OperandInfo::GetVarType(node.DestinationType);
    return InstructionInfo::GetSrcVarType(node.ReaderInst, node.Position);
}

} // namespace Zerivox::Graphics::Shader::StructuredIr
