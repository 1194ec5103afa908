// The four fixed notes of the result document on what its figures do and do not claim, in their order.
#pragma once

#include <array>
#include <string_view>

namespace duru::charter {

inline constexpr std::array<std::string_view, 4> kResultLimitations = {
    "概览净收益和蓝色曲线仍按已平仓交易统计；详细数据的总权益、月化/年化及月收益包含期末浮动盈亏。",
    "概览最大回撤使用引擎已有盘中观测；收盘权益回撤、平仓曲线回撤是另外两种口径，不宣称与图表平台数值完全一致。",
    "本界面复用现有解释器，不代表修复了 QP3/LE1 数量差异或 matrix.pinv 已知失败。",
    "图表仅显示行情及已平仓交易标记，尚不渲染 Duru plot/line/box；详细数据包含期末持仓汇总，不包含未成交订单明细。",
};

}  // namespace duru::charter
