// A stand-in of two venues for tests: Binance USD-M futures and OKX swaps over loopback HTTPS, with real order
// state behind every answer.
//
// It answers what the trader's adapters ask of those two venues, in the venues' own shapes: instruments
// (exchangeInfo, public/instruments), last prices, server time, position mode, leverage, balances, positions,
// one order by client or venue ID, open orders and fills; it places and cancels orders. The trader reaches it
// only through TOLVAR_EXCHANGE_ENDPOINTS (every Binance futures and OKX host named in endpoints_file()) with
// TLS verification on, trusting certificate_file() through TOLVAR_EXTRA_CA_FILE; environment() holds both.
// An in-process test builds its HTTP client on certificate_file() and its VenueEndpoints from
// endpoint_replacements().
//
// Conditional orders (protection legs): Binance /fapi/v1/algoOrder (STOP_MARKET, TAKE_PROFIT_MARKET) and OKX
// /api/v5/trade/order-algo ("trigger") rest until the price reaches their trigger from the side it was on when
// they were placed, then become a market order filled at once (Binance "actualOrderId", OKX "ordId"), the
// conditional order itself "FINISHED" / "effective"; a reduce-only one that finds no position to reduce
// becomes a market order that expires unfilled (Binance "EXPIRED", OKX "canceled"). They keep their client IDs
// apart from regular orders'.
//
// Book: instruments BTC and ETH on both venues (Binance BTCUSDT/ETHUSDT counted in base units; OKX
// BTC-USDT-SWAP/ETH-USDT-SWAP counted in contracts of 0.01 BTC / 0.1 ETH), one-way position mode, leverage 1,
// 100000 USDT. A market order fills at once, whole, at the instrument's price; a limit order that crosses the
// price fills at once at the price, otherwise it rests until set_price() moves the price through it and then
// fills whole at its own price. Each fill is one trade with a fee of 0.05% of its value (negative on OKX, as
// OKX reports fees). Positions are netted per instrument. Signed writes older than the venue's validity window
// (Binance: timestamp plus recvWindow; OKX: 30 s after OK-ACCESS-TIMESTAMP) are refused unexecuted, as the
// venues do (-1021 / 50102). A client order ID that already names an order is refused unexecuted with the
// venue's duplicate answer (Binance HTTP 400 -4116 "ClientOrderId is duplicated."; OKX sCode 51016
// "Duplicated clOrdId").
// Keys and signatures are not checked: any credentials are accepted.
//
// Every write (place or cancel, whatever came of it) is kept in arrival order with the client order ID it
// names, so a test can assert that each client order ID was written exactly once.
//
// Faults, armed with arm_fault() for the next write (the one after it is served normally again):
//   ExecuteThenClose       executed, then the connection is closed with no answer byte.
//   ExecuteThenHttp503     executed, then HTTP 503 with an HTML body.
//   ExecuteThenVenueError  executed, then the venue's "internal error" in the form that once read as a
//                          refusal: Binance HTTP 400 {"code":-1001,"msg":"Internal error; ..."}, OKX HTTP 200
//                          {"code":"50001","msg":"Service temporarily unavailable. Please try again later."}.
//   RefuseUnexecuted       not executed; the venue's documented refusal for missing margin: Binance HTTP 400
//                          {"code":-2019,"msg":"Margin is insufficient."}, OKX HTTP 200 {"code":"1",...} with
//                          sCode 51008 ("Order failed. Insufficient USDT margin in account").
//   AnswerLate             executed, answered after set_late_delay() (1 s unless set).
//   StalePooledConnection  every connection open when armed is one the stand-in is closing as the next write
//                          arrives on it: that write is executed and its connection closed with no answer
//                          byte, the race in which a client resending on a dead kept-alive connection places
//                          an order twice. Reads on those connections are still served. Unlike the others
//                          this one stays in force for those connections and leaves a write that arrives on
//                          a new connection alone.
#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "exchanges/loopback_https_server.hpp"

namespace duru::trader::testing {

enum class StandinVenue { Binance, Okx };

enum class WriteFault {
  None,
  ExecuteThenClose,
  ExecuteThenHttp503,
  ExecuteThenVenueError,
  RefuseUnexecuted,
  AnswerLate,
  StalePooledConnection,
};

// One write as it arrived.
struct StandinWrite {
  StandinVenue venue = StandinVenue::Binance;
  std::string method;
  std::string path;
  std::string client_order_id;  // of the order placed, or of the order a cancel names (empty if by venue ID only)
  bool executed = false;        // the venue's state changed because of it
  WriteFault fault = WriteFault::None;
};

// An order as the venue holds it; quantities in the venue's units, decimals as the venue writes them.
struct StandinOrder {
  StandinVenue venue = StandinVenue::Binance;
  std::string symbol;  // the venue's symbol
  std::string order_id;
  std::string client_order_id;
  std::string side;   // "buy" or "sell"
  std::string type;   // "market", "limit" or "conditional"
  std::string state;  // "open", "filled", "cancelled", "expired"; a conditional order "open", "triggered", "cancelled"
  std::string quantity;
  std::string filled;
  std::string average_price;  // empty while nothing filled
  std::string limit_price;    // empty for a market order
  bool reduce_only = false;
  std::string trigger_price;    // a conditional order's
  std::string child_order_id;   // the market order a triggered conditional order became
  std::string parent_order_id;  // of such a market order (its own client order ID is empty)
};

class VenueStandin {
 public:
  // Listens on loopback; the certificate and the endpoints file go to `scratch`.
  explicit VenueStandin(const std::string& scratch);
  ~VenueStandin();
  VenueStandin(const VenueStandin&) = delete;
  VenueStandin& operator=(const VenueStandin&) = delete;

  const std::string& certificate_file() const;
  const std::string& endpoints_file() const;
  // TOLVAR_EXCHANGE_ENDPOINTS and TOLVAR_EXTRA_CA_FILE for a child process.
  std::map<std::string, std::optional<std::string>> environment() const;
  // Host name to base address, for a VenueEndpoints of an in-process test.
  std::map<std::string, std::string> endpoint_replacements() const;

  // The price of "BTC" or "ETH" on both venues; resting limit orders it crosses fill at their own price.
  void set_price(const std::string& base_asset, const std::string& price);
  void arm_fault(WriteFault fault);
  void set_late_delay(std::chrono::milliseconds delay);
  // Reads of `path` (a venue path such as "/fapi/v1/order") are answered with the HTTP `status` and an HTML
  // page that carries no venue code, as a moved endpoint or a proxy answers, until a status of 0 clears it.
  void answer_reads_bare(const std::string& path, int status);

  std::vector<StandinWrite> writes() const;
  // How many placements (regular or conditional) named this client order ID; cancels are not counted.
  std::size_t placements_of(const std::string& client_order_id) const;
  std::optional<StandinOrder> order(const std::string& client_order_id) const;
  std::vector<StandinOrder> orders() const;
  // The netted position in the venue's units ("0" when flat), and the number of trades of one order.
  std::string position(StandinVenue venue, const std::string& symbol) const;
  std::size_t trade_count(const std::string& client_order_id) const;

  LoopbackHttpsServer& server();

 private:
  struct State;
  struct Routes;
  CannedResponse handle(const ReceivedRequest& request);

  std::unique_ptr<State> state_;
  std::unique_ptr<LoopbackHttpsServer> server_;
  std::string endpoints_file_;
};

}  // namespace duru::trader::testing
