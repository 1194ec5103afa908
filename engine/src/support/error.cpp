// EngineError printing and context chains; the text splitter.
#include "support/error.hpp"

namespace duru {

// Wrapping an error builds a chain through cause_, which to_string walks from the outermost
// message inwards, while split_next separately advances a SplitState by one piece per call.
EngineError EngineError::with_context(std::string context) const& {
  EngineError outer(std::move(context));
  outer.cause_ = std::make_shared<const EngineError>(*this);
  return outer;
}

EngineError EngineError::with_context(std::string context) && {
  EngineError outer(std::move(context));
  // Moving hands this error's text and causes to the new cause without copying them.
  outer.cause_ = std::make_shared<const EngineError>(std::move(*this));
  return outer;
}

std::string EngineError::to_string() const {
  std::string out = message_;
  for (const EngineError* c = cause_.get(); c != nullptr; c = c->cause_.get()) {
    out += ": ";
    out += c->message_;
  }
  return out;
}

bool split_next(SplitState& state, std::string_view& piece) {
  if (state.done_) return false;
  // An empty separator would be found at position_ again and again without advancing, so the whole
  // text becomes the single piece.
  if (state.separator_.empty()) {
    piece = state.text_.substr(state.position_);
    state.done_ = true;
    return true;
  }
  std::size_t at = state.text_.find(state.separator_, state.position_);
  if (at == std::string_view::npos) {
    piece = state.text_.substr(state.position_);
    state.done_ = true;
    return true;
  }
  piece = state.text_.substr(state.position_, at - state.position_);
  state.position_ = at + state.separator_.size();
  return true;
}

}  // namespace duru
