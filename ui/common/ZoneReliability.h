// How reliably taps land in each zone: the share of a zone's recorded taps that the evaluation read as that zone.
#pragma once

#include "engine/recogniser/Evaluator.h"

#include <map>

namespace pelmix {

// Zone index → fraction 0…1, from the report's confusion matrix (rows true labels, columns labels read, both in
// the order of `labels`). Labels that are not zones, rows that sum to 0 and rows or columns the matrix lacks are
// left out; no matrix gives an empty map.
std::map<int, double> zoneReliability(const ModelReport& report);

} // namespace pelmix
