// spacing: Schott's spacing of a point set, the spread of its nearest-neighbour distances.
#include "evolab/common/distance_common.hpp"

namespace {

using namespace evo;

// Measures how evenly points are spread, as the sample standard deviation of each point's
// Manhattan distance to its nearest other point. One vector carries the work: it first holds the
// distances and is then overwritten with squared deviations, so the mean must be taken before
// that.
const char* const doc =
    "spacing: 间距指标(Schott的Spacing)\n"
    "\n"
    "描述:\n"
    "    该函数计算点集ObjV的间距指标：每一行到其余各行中最近一行的曼哈顿(L1)距离d_i的样本标准差。\n"
    "    值越小说明点分布得越均匀，0表示所有最近邻距离都相等。\n"
    "\n"
    "语法:\n"
    "    value = spacing(ObjV)\n"
    "\n"
    "输入参数:\n"
    "    ObjV  - (array) 目标函数值矩阵，N x M，每行一个点；任意实数dtype和内存布局。\n"
    "\n"
    "输出参数:\n"
    "    value - (float) 指标值，Python的float。\n"
    "\n"
    "计算公式:\n"
    "    d_i  = min_{k != i} sum_j |ObjV[i, j] - ObjV[k, j]|\n"
    "    dbar = (1/N) * sum_i d_i\n"
    "    S    = sqrt(sum_i (d_i - dbar)^2 / (N - 1))\n"
    "\n"
    "来源:\n"
    "    Schott (1995)，除以N - 1。pymoo的SpacingIndicator除以N(Deb 2001的写法)，\n"
    "    两者相差因子sqrt(N / (N - 1))；moocore没有这个指标。\n"
    "\n"
    "注意:\n"
    "    所有数值先转换为float64再计算；相同的行彼此的距离为0。两个求和都是精确舍入的(与math.fsum相同)，\n"
    "    所以结果与行的顺序无关。N < 2时没有可比较的距离，返回0.0。\n"
    "    距离或其和超出float64的范围时返回inf。\n"
    "    不保存N x N的距离矩阵：点数较多且目标不多时用k-d树查找最近点，否则分块穷举。\n"
    "    不抽取随机数，不改变传入的参数。\n"
    "\n"
    "错误:\n"
    "    ObjV不是实数数组(布尔、整数、浮点)、不是二维数组、含有NaN或无穷大时抛出RuntimeError。\n";

PyObject* spacing_body(Module& m, PyObject* const* args) {
    distance::Points a{"ObjV"};
    distance::read_points(m, args[0], a);
    const std::size_t N = a.rows;
    // A single point has no neighbour, and N - 1 would be zero as the divisor below.
    if (N < 2) return py_float(0.0).release();
    std::vector<double> d(N);
    nearest::nearest_other<nearest::Manhattan>(a.columns(), d.data());
    const double total = exactsum::sum(d.data(), N);
    // An infinite sum would give an infinite mean, and subtracting it from an infinite distance
    // would yield NaN, so infinity is returned directly.
    if (!std::isfinite(total)) return py_float(nearest::inf).release();
    const double mean = total / static_cast<double>(N);
    // Points 0, 1 and 5 on a line have distances 1, 1 and 4 with mean 2. The squares 1, 1 and 4
    // sum to 6, and 6 / 2 = 3 gives about 1.732.
    for (double& x : d) x = (x - mean) * (x - mean);
    const double spread = exactsum::sum(d.data(), N) / static_cast<double>(N - 1);
    return py_float(std::sqrt(spread)).release();
}

const Definition definition{
    "spacing", doc, {{"ObjV", required()}}, {"RuntimeError"}, Imports::NumPy, spacing_body,
};

}  // namespace

EVOLAB_MODULE(spacing, definition)
