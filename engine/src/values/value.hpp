// The engine's value: a 16-byte tagged union of the thirteen Duru value kinds.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "values/color_value.hpp"
#include "values/rc_object.hpp"
#include "values/shared_text.hpp"

namespace duru {

// The tag order is part of the contract: a kind's position is its tag.
enum class ValueKind : std::uint8_t {
  Void = 0,
  Number = 1,
  Bool = 2,
  String = 3,
  Tuple = 4,
  Array = 5,
  Map = 6,
  Object = 7,
  VisualHandle = 8,
  DisplayOptions = 9,
  Color = 10,
  Direction = 11,
  Na = 12,
};

enum class TradeDirection : std::uint8_t { Long = 0, Short = 1 };

const char* value_kind_name(ValueKind kind);

struct TupleData;
struct ArrayStorage;
struct MapStorage;
struct ObjectData;

// Numbers, bools, na, display options, colours and directions live inline; texts, tuples, arrays, maps,
// objects and visual handles point to a shared payload. Texts and tuples are immutable, so sharing them
// behaves exactly like copying; arrays, maps and object fields are shared on purpose.
class Value {
 public:
  Value() noexcept : bits_(0), tag_(ValueKind::Void) {}
  Value(const Value& o) noexcept : bits_(o.bits_), tag_(o.tag_), aux_(o.aux_) {
    if (o.is_shared()) ++ptr_->refs;
  }
  Value(Value&& o) noexcept : bits_(o.bits_), tag_(o.tag_), aux_(o.aux_) { o.tag_ = ValueKind::Void; }
  Value& operator=(const Value& o) noexcept {
    if (o.is_shared()) ++o.ptr_->refs;
    release();
    bits_ = o.bits_;
    tag_ = o.tag_;
    aux_ = o.aux_;
    return *this;
  }
  Value& operator=(Value&& o) noexcept {
    if (this != &o) {
      release();
      bits_ = o.bits_;
      tag_ = o.tag_;
      aux_ = o.aux_;
      o.tag_ = ValueKind::Void;
    }
    return *this;
  }
  ~Value() { release(); }

  static Value void_value() { return Value(); }
  static Value number(double d) {
    Value v;
    v.num_ = d;
    v.tag_ = ValueKind::Number;
    return v;
  }
  static Value boolean(bool b) {
    Value v;
    v.bits_ = b ? 1 : 0;
    v.tag_ = ValueKind::Bool;
    return v;
  }
  static Value na() {
    Value v;
    v.tag_ = ValueKind::Na;
    return v;
  }
  static Value string(std::string_view text) { return shared(ValueKind::String, TextData::create(text)); }
  static Value visual_handle(std::string_view text) {
    return shared(ValueKind::VisualHandle, TextData::create(text));
  }
  static Value tuple(std::vector<Value> items);
  // The payload's count must already include the new value's reference.
  static Value adopt_array(ArrayStorage* storage);
  static Value adopt_map(MapStorage* storage);
  static Value adopt_object(ObjectData* object);
  static Value display_options(std::uint8_t bits) {
    Value v;
    v.bits_ = bits;
    v.tag_ = ValueKind::DisplayOptions;
    return v;
  }
  static Value color(const ColorValue& c) {
    Value v;
    v.tag_ = ValueKind::Color;
    v.aux_ = c.rgb | (static_cast<std::uint32_t>(c.opacity.kind) << 24);
    if (c.opacity.kind == ColorOpacity::Kind::HexByte)
      v.bits_ = c.opacity.alpha;
    else
      v.num_ = c.opacity.transparency;
    return v;
  }
  static Value direction(TradeDirection d) {
    Value v;
    v.bits_ = static_cast<std::uint64_t>(d);
    v.tag_ = ValueKind::Direction;
    return v;
  }

  ValueKind kind() const { return tag_; }
  bool is(ValueKind k) const { return tag_ == k; }
  bool is_void() const { return tag_ == ValueKind::Void; }
  bool is_number() const { return tag_ == ValueKind::Number; }
  bool is_bool() const { return tag_ == ValueKind::Bool; }
  bool is_na() const { return tag_ == ValueKind::Na; }
  bool is_string() const { return tag_ == ValueKind::String; }

  double as_number() const { return num_; }
  bool as_bool() const { return bits_ != 0; }
  // The text of a String or a VisualHandle.
  std::string_view as_text() const { return static_cast<const TextData*>(ptr_)->view(); }
  const std::vector<Value>& tuple_items() const;
  ArrayStorage& array() const;
  MapStorage& map() const;
  ObjectData& object() const;
  const void* payload_identity() const { return ptr_; }
  std::uint8_t display_bits() const { return static_cast<std::uint8_t>(bits_); }
  ColorValue color() const {
    ColorValue c;
    c.rgb = aux_ & 0xFFFFFFu;
    c.opacity.kind = static_cast<ColorOpacity::Kind>(aux_ >> 24);
    if (c.opacity.kind == ColorOpacity::Kind::HexByte)
      c.opacity.alpha = static_cast<std::uint8_t>(bits_);
    else
      c.opacity.transparency = num_;
    return c;
  }
  TradeDirection direction() const { return static_cast<TradeDirection>(bits_); }

 private:
  friend class OptValue;
  // A tag outside the thirteen kinds, used only by OptValue for "no value at all".
  static constexpr ValueKind kEmptyTag = static_cast<ValueKind>(13);

  bool is_shared() const {
    return static_cast<std::uint8_t>(tag_) - 3u <= 5u;  // String .. VisualHandle
  }
  static Value shared(ValueKind kind, RcObject* p) {
    Value v;
    v.ptr_ = p;
    v.tag_ = kind;
    return v;
  }
  void release() {
    if (is_shared() && --ptr_->refs == 0) destroy_payload();
  }
  void destroy_payload();
  // Sets the kind with a zero aux_. The tag, the padding after it and aux_ make up the second word of the
  // value, so one 8-byte store does what two narrower ones would; the bar driver and the commit write dozens
  // of numbers a bar through here.
  void set_kind_word(ValueKind kind);

  union {
    double num_;
    std::uint64_t bits_;
    RcObject* ptr_;
  };
  ValueKind tag_;
  std::uint32_t aux_ = 0;
};

static_assert(sizeof(Value) == 16, "a Value must stay two words");

inline void Value::set_kind_word(ValueKind kind) {
  static_assert(std::endian::native == std::endian::little && offsetof(Value, tag_) == 8 &&
                    offsetof(Value, aux_) == 12,
                "the tag is the low byte of the second word and aux_ its upper half");
  const std::uint64_t word = static_cast<std::uint8_t>(kind);
  std::memcpy(reinterpret_cast<unsigned char*>(this) + offsetof(Value, tag_), &word, sizeof word);
}

// A slot that holds a Value or nothing at all (distinct from Void and from Na), in the same 16 bytes.
class OptValue {
 public:
  OptValue() { v_.tag_ = Value::kEmptyTag; }
  OptValue(Value v) : v_(std::move(v)) {}  // NOLINT: implicit on purpose
  bool has_value() const { return v_.tag_ != Value::kEmptyTag; }
  explicit operator bool() const { return has_value(); }
  const Value& operator*() const { return v_; }
  Value& operator*() { return v_; }
  const Value* operator->() const { return &v_; }
  Value* get() { return has_value() ? &v_ : nullptr; }
  const Value* get() const { return has_value() ? &v_ : nullptr; }
  void reset() {
    v_ = Value();
    v_.tag_ = Value::kEmptyTag;
  }
  OptValue& operator=(Value v) {
    v_ = std::move(v);
    return *this;
  }
  // Holds the number from now on; the same as assigning Value::number(d), without the temporary.
  void set_number(double d) {
    v_.release();
    set_unshared_number(d);
  }
  // set_number for a slot that holds no shared payload (empty, or a number), so that nothing is released.
  void set_unshared_number(double d) {
    v_.num_ = d;
    v_.set_kind_word(ValueKind::Number);
  }
  // Holds the bool, or na, from now on; as set_number.
  void set_bool(bool b) {
    v_.release();
    set_unshared_bool(b);
  }
  void set_na() {
    v_.release();
    set_unshared_na();
  }
  // set_bool and set_na for a slot that holds no shared payload, as set_unshared_number.
  void set_unshared_bool(bool b) {
    v_.bits_ = b ? 1 : 0;
    v_.set_kind_word(ValueKind::Bool);
  }
  void set_unshared_na() {
    v_.bits_ = 0;
    v_.set_kind_word(ValueKind::Na);
  }
  // For a slot that holds a number (or a bool): only the payload changes, the kind word stays as it is.
  void replace_number(double d) { v_.num_ = d; }
  void replace_bool(bool b) { v_.bits_ = b ? 1 : 0; }
  // Whether the slot holds a value with a shared payload (a text, tuple, array, map, object or handle).
  bool holds_shared() const { return v_.is_shared(); }
  // Emptying, and moving runs of slots, for slots known to hold no shared payload: no count changes hands,
  // so only the bytes move. The bar commit moves whole blocks of numbers this way.
  void reset_unshared() { v_.tag_ = Value::kEmptyTag; }
  // Unrolled into one copy and one tag store per slot.
  template <std::size_t Count>
  static void move_unshared(OptValue* to, OptValue* from) {
#pragma GCC unroll 64
    for (std::size_t i = 0; i < Count; ++i) {
      std::memcpy(static_cast<void*>(to + i), static_cast<const void*>(from + i), sizeof(OptValue));
      from[i].reset_unshared();
    }
  }

 private:
  Value v_;
};

struct TupleData : RcObject {
  std::vector<Value> items;
};

inline const std::vector<Value>& Value::tuple_items() const {
  return static_cast<const TupleData*>(ptr_)->items;
}

// Replaces every element of the slice by a copy of the value; the last element receives the value itself.
void fill_values(Value* first, std::size_t count, Value value);

}  // namespace duru
