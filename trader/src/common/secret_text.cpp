// Credential text that is wiped before it is freed.
#include "common/secret_text.hpp"

#include <ostream>

#include "common/wipe.hpp"

namespace duru::trader {

SecretText::SecretText(std::string_view text) : text_(text) {}

SecretText::SecretText(std::string&& text) : text_(std::move(text)) {
  // A short text was copied out of the string's own storage, which still holds it.
  wipe_text(text);
  text.clear();
}

SecretText::SecretText(const SecretText& other) : text_(other.text_) {}

SecretText::SecretText(SecretText&& other) noexcept : text_(std::move(other.text_)) { other.wipe(); }

SecretText& SecretText::operator=(const SecretText& other) {
  if (this != &other) {
    wipe();
    text_ = other.text_;
  }
  return *this;
}

SecretText& SecretText::operator=(SecretText&& other) noexcept {
  if (this != &other) {
    wipe();
    text_ = std::move(other.text_);
    other.wipe();
  }
  return *this;
}

SecretText::~SecretText() { wipe(); }

void SecretText::wipe() noexcept {
  wipe_text(text_);
  text_.clear();
}

std::ostream& operator<<(std::ostream& out, const SecretText&) { return out << "<redacted>"; }

}  // namespace duru::trader
