// How intrabar reruns roll collections back: the interpreter says what to record and when to put it back;
// the collections layer, which knows the storages, does the work.
//
// A rerun of the script within a bar must start from the bar's starting state. Plain variables are simple:
// the variables table is replaced. Arrays, maps and objects are shared storage changed in place, possibly
// reachable from several variables and from each other, so their state at the bar's start is recorded once
// per bar, before the first segment, from every kept container and kept value, and restored before each
// further run. Storage reached through a varip variable, and fields that a user type declares varip, keep
// what the runs wrote.
#pragma once

#include <memory>

#include "values/value.hpp"

namespace duru {

class Engine;

class CollectionCapture {
 public:
  virtual ~CollectionCapture() = default;
  // Records every storage reachable from the value as it is now (each storage once); `varip` tells that
  // the value belongs to a variable declared varip, which protects what it reaches.
  virtual void capture(const Value& value, bool varip) = 0;
  // Puts back what was recorded: maps, then arrays, then slice views, then objects, leaving alone what a
  // varip path protects. May run several times for one capture.
  virtual void restore() = 0;
};

// An empty capture for one bar of the engine. The collections layer provides it (Engine::collection_capture).
using CollectionCaptureFactory = std::unique_ptr<CollectionCapture> (*)(const Engine& engine);

// At the start of every bar of a script that declares types, after the kept arrays and maps got cells of
// their own: gives the array fields of the objects reachable from the kept values fresh cells too.
using ObjectArraySnapshot = void (*)(Engine& engine);

}  // namespace duru
