// Text that holds a credential (an API key, a secret key, a passphrase).
//
// The bytes are overwritten before their memory goes back to the allocator, whether the text is destroyed,
// assigned over or moved from, so a freed credential does not linger in the heap for a later dump or a read
// of uninitialised memory to find. Streaming a SecretText prints "<redacted>": a record that holds one can be
// logged or printed in a test failure without showing it. The text is only reachable through view().
#pragma once

#include <iosfwd>
#include <string>
#include <string_view>

namespace duru::trader {

class SecretText {
 public:
  SecretText() = default;
  explicit SecretText(std::string_view text);
  explicit SecretText(const char* text) : SecretText(std::string_view(text)) {}
  // Takes the buffer of `text` and wipes whatever of the credential stays behind in it.
  explicit SecretText(std::string&& text);
  SecretText(const SecretText& other);
  SecretText(SecretText&& other) noexcept;
  SecretText& operator=(const SecretText& other);
  SecretText& operator=(SecretText&& other) noexcept;
  ~SecretText();

  std::string_view view() const { return text_; }
  bool empty() const { return text_.empty(); }
  std::size_t size() const { return text_.size(); }

  friend bool operator==(const SecretText& a, const SecretText& b) { return a.text_ == b.text_; }

 private:
  void wipe() noexcept;

  std::string text_;
};

// Prints "<redacted>", never the text.
std::ostream& operator<<(std::ostream& out, const SecretText& secret);

}  // namespace duru::trader
