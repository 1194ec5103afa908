// Secret Service access; libsecret's and GLib's headers stay in this file.
#include "ledger/secret_service_store.hpp"

#include <libsecret/secret.h>

#include <string>

#include "common/wipe.hpp"
#include "ledger/master_key.hpp"

namespace duru::trader {

namespace {

// Keeps credentials in the desktop keyring through libsecret's blocking calls. Writing stores an
// entry under a service and a user attribute; reading derives the user from the target and looks
// up the same pair. Both go through one shared schema, whose attribute names must match those
// passed in the calls.
const SecretSchema* schema() {
  static const SecretSchema kSchema = {
      "Larchmoor.TolvarTrader.MasterKey",
      SECRET_SCHEMA_NONE,
      {
          {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {"user", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
      },
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &kSchema;
}

// The target is "<user>.<service>"; entries are looked up by their attributes.
std::string user_of(std::string_view target) {
  const std::string suffix = "." + std::string(kCredentialService);
  // With service "svc", the target "u1.svc" gives "u1". A bare ".svc" has no user part and is kept
  // whole, as is a target without the suffix.
  if (target.size() > suffix.size() && target.substr(target.size() - suffix.size()) == suffix) {
    return std::string(target.substr(0, target.size() - suffix.size()));
  }
  return std::string(target);
}

}  // namespace

CredentialRead SecretServiceStore::read(std::string_view target) {
  CredentialRead out;
  const std::string service(kCredentialService);
  const std::string user = user_of(target);
  GError* error = nullptr;
  gchar* secret = secret_password_lookup_sync(schema(), nullptr, &error, "service", service.c_str(), "user",
                                              user.c_str(), nullptr);
  // An error is kept apart from a missing entry: the outcome stays at its default, so the caller
  // does not take an unreachable service for an absent key.
  if (error != nullptr) {
    g_error_free(error);
    if (secret != nullptr) secret_password_free(secret);
    return out;
  }
  if (secret == nullptr) {
    out.outcome = CredentialRead::Outcome::Absent;
    return out;
  }
  out.outcome = CredentialRead::Outcome::Found;
  out.text = secret;
  secret_password_free(secret);  // wipes the service's copy
  return out;
}

// The target is not used. A later read finds the entry only if its target reduces to this same
// user.
Status SecretServiceStore::write(std::string_view, std::string_view user, std::string_view label,
                                 std::string_view text) {
  // The views need not end in a NUL, which the C calls require, so each is copied into a string
  // first.
  const std::string service(kCredentialService);
  const std::string user_text(user);
  const std::string label_text(label);
  std::string secret(text);
  GError* error = nullptr;
  const gboolean stored =
      secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label_text.c_str(), secret.c_str(), nullptr,
                                 &error, "service", service.c_str(), "user", user_text.c_str(), nullptr);
  // Clears the local copy on success and failure alike; the caller's text is left to the caller.
  wipe_text(secret);
  if (error != nullptr) {
    // The message belongs to the GError, so the failure is built before that is freed.
    EngineError failure(error->message != nullptr ? error->message : "secret service error");
    g_error_free(error);
    return failure;
  }
  if (!stored) return EngineError("secret service did not store the entry");
  return {};
}

}  // namespace duru::trader
