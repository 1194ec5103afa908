// The frozen configuration of a deployment instance: the keys of an instance record that preparation fixes for
// good, and the fingerprint that binds a deployment's confirmation to them.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace duru::trader {

inline constexpr std::array<std::string_view, 28> kFrozenConfigurationKeys = {
    "id",           "name",          "source",           "source_name",        "source_revision",
    "source_sha256", "engine_version", "parameters",      "libraries",          "strategy_properties",
    "account_id",   "account_snapshot", "account_revision", "symbol",           "asset_type",
    "timeframe",    "budget",        "max_order_notional", "max_exposure",      "daily_loss_limit",
    "max_price_deviation_bps", "leverage", "warmup",      "origin",             "deployment_id",
    "daily_loss",   "max_entry_deviation_bps", "warmup_bars"};

// An object with exactly the frozen keys, each a copy of the value's member of that name or null where it has
// none (a value that is no object gives all nulls).
nlohmann::json frozen_projection(const nlohmann::json& value);

// The canonical-JSON SHA-256 of the record's frozen projection.
std::string configuration_fingerprint(const nlohmann::json& instance);

}  // namespace duru::trader
