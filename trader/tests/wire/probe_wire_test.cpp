// tolvar_probe's decode and encode areas, as the program prints them.
#include <gtest/gtest.h>

#include "probe_process.hpp"

namespace duru::trader::testing {
namespace {

// Runs the probe program once per case and compares its standard output, error output and exit
// status with the expected ones. The decode cases print a request, account or decimal as it was
// read, and the encode cases read a record's JSON and print it in its output form. In each case
// one of the two outputs is empty, and the expected status follows from which one it is.
TEST(ProbeWire, DecodesAndEncodes) {
  struct Case {
    // The area, the kind and the JSON text, in that order. The failure messages index the second
    // and third, so a case needs at least three.
    std::vector<std::string> args;
    const char* out;
    const char* err;
  };
  // Encoding also starts with a reading, so a position without its size fails before anything is
  // printed. The records here print their members in key order, except credentials, which keep
  // api_key, secret_key, passphrase even when the input has secret_key first. An unknown kind is
  // refused by name, with the same error prefix as a failed reading.
  const std::vector<Case> cases = {
      {{"decode", "order", "[]"}, "", "error: invalid length 1, expected struct OrderRequest with 21 elements\n"},
      {{"decode", "cancel", R"({"exchange":"okx","symbol":"S","asset_type":"spot","order_id":null})"}, "",
       "error: invalid type: null, expected a string\n"},
      {{"decode", "tpsl", "{}"}, "", "error: missing field `exchange`\n"},
      {{"decode", "cancel-tpsl", R"(["","","gateio","S","swap"])"},
       R"({"account_id":null,"api_key":null,"asset_type":"futures","exchange":"gate","passphrase":null,)"
       R"("position_side":null,"secret_key":null,"stop_loss_client_order_id":"","stop_loss_order_id":null,)"
       R"("symbol":"S","take_profit_client_order_id":"","take_profit_order_id":null,"testnet":null})",
       ""},
      {{"decode", "account", R"({"name":"a","exchange":"okx"})"},
       R"({"api_key":"","enabled":true,"environment":"offline","exchange":"okx","name":"a","passphrase":null,)"
       R"("secret_key":""})",
       ""},
      {{"decode", "decimal-text", R"("1.5e-3")"}, R"("0.0015")", ""},
      {{"decode", "decimal-text", R"("0.050")"}, R"("0.050")", ""},
      {{"decode", "decimal-text", "1.5"}, "",
       "error: invalid type: floating point `1.5`, expected a Decimal type representing a fixed-point number\n"},
      {{"decode", "quote", "{}"}, "", "error: unknown decode kind 'quote'\n"},
      {{"encode", "balance", R"({"currency":"USDT","available":"10.5","frozen":"0","total":"10.5"})"},
       R"({"available":"10.5","currency":"USDT","frozen":"0","total":"10.5"})", ""},
      {{"encode", "balances", R"({"exchange":"Gate.io","spot":[],"futures":[],"unified":false})"},
       R"({"exchange":"Gate.io","futures":[],"spot":[],"unified":false})", ""},
      {{"encode", "open-order",
        R"({"order_id":"1","symbol":"S","order_type":"limit","order_kind":null,"side":"buy","quantity":"0.050",)"
        R"("filled_quantity":"0","status":"NEW","asset_type":"spot","created_at":"t"})"},
       R"({"asset_type":"spot","client_order_id":null,"created_at":"t","filled_quantity":"0","order_id":"1",)"
       R"("order_kind":null,"order_type":"limit","position_side":null,"price":null,"quantity":"0.050",)"
       R"("side":"buy","status":"NEW","symbol":"S","trigger_price":null})",
       ""},
      {{"encode", "position", R"({"symbol":"S","side":"short"})"}, "", "error: missing field `size`\n"},
      {{"encode", "credentials", R"({"api_key":"k","secret_key":"s","passphrase":null})"},
       R"({"api_key":"k","secret_key":"s","passphrase":null})", ""},
      {{"encode", "credentials", R"({"secret_key":"s\"\\","api_key":"k","passphrase":"p"})"},
       R"({"api_key":"k","secret_key":"s\"\\","passphrase":"p"})", ""},
  };
  for (const Case& c : cases) {
    // A fresh run for each case, so an earlier failure leaves nothing behind for the next.
    const ProbeResult r = run_probe(c.args);
    // Both outputs are compared whole, so a stray line on the stream that should be empty fails
    // the case too.
    EXPECT_EQ(r.out, c.out) << c.args[1] << " " << c.args[2];
    EXPECT_EQ(r.err, c.err) << c.args[1] << " " << c.args[2];
    // An empty expected error means status 0 and a non-empty one means status 1, so the table
    // needs no status column.
    EXPECT_EQ(r.status, *c.err == '\0' ? 0 : 1) << c.args[1] << " " << c.args[2];
  }
}

}  // namespace
}  // namespace duru::trader::testing
