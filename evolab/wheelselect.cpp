// wheelselect: roulette-wheel selection, each row chosen with probability proportional to its fitness.
#include "evolab/common/vector_args.hpp"
#include "kernels/selection.hpp"

#include <vector>

namespace {

using namespace evo;

// Runs roulette-wheel selection for Python callers: the fitness is read into running sums, one
// uniform number per pick is drawn through NumPy, and a kernel maps the numbers to row indices.
// The arguments are read before the draw, so a rejected call uses up no random numbers.
const char* const doc =
    "wheelselect: 轮盘赌选择\n"
    "\n"
    "描述:\n"
    "    按适应度比例选择：每次独立地以与适应度成正比的概率选出一个个体，共选NSel次，\n"
    "    返回被选个体的行索引。适应度为0的个体不会被选中。\n"
    "\n"
    "语法:\n"
    "    SelIdx = wheelselect(FitnV, NSel)\n"
    "\n"
    "输入参数:\n"
    "    FitnV  - (array) 种群的适应度，N x 1的列向量或长度为N的一维数组，任意实数类型；\n"
    "             按float64计算，必须是有限的非负数，不能全为0，其和必须有限。\n"
    "    NSel   - (int) 要选出的个体数，非负整数(int或numpy整数，不能是bool)。\n"
    "\n"
    "输出参数:\n"
    "    SelIdx - (array) 新的一维intp数组，长度为NSel，按抽取顺序排列。\n"
    "\n"
    "算法:\n"
    "    S = np.cumsum(FitnV按float64)，总和T = S[-1]；第i个随机数u给出指针u * T，\n"
    "    选中第一个满足S[r] > u * T的行r(即np.searchsorted(S, u * T, side='right'))。\n"
    "\n"
    "随机数:\n"
    "    每次通过参数检查的调用恰好抽取一次np.random.rand(NSel)(通过模块的np在调用时查找)。\n"
    "\n"
    "错误(按检查顺序):\n"
    "    FitnV不是实数列向量或一维数组；NSel不是非负整数；FitnV含有NaN或无穷大；FitnV含有负数；\n"
    "    FitnV全为0(包括空的FitnV)；FitnV之和溢出；随机数不是形状正确、取值在[0, 1)内的float64数组。\n"
    "\n"
    "复杂度:\n"
    "    O(N + NSel)：运行和上的索引表使每个指针只需向后扫描很短的距离。\n";

const vecargs::WheelTexts texts = EVOLAB_WHEEL_TEXTS("wheelselect");
const char* const msg_draw =
    "error in wheelselect: np.random.rand must return a float64 array of shape (NSel,) with values in [0, 1). "
    "(np.random.rand必须返回形状为(NSel,)、取值在[0, 1)内的float64数组。)";

PyObject* wheelselect_body(Module& m, PyObject* const* args) {
    vecargs::Wheel wheel = vecargs::read_wheel(m, args[0], args[1], texts);
    const Py_ssize_t nsel = wheel.nsel;
    // A reference into wheel, not a copy, so wheel has to outlive the call to the kernel.
    const std::vector<double>& w = wheel.sums;
    const size_t last = wheel.last;
    Ref R = vecargs::draw_uniform(m, nsel);
    ArrayView u;
    if (!vecargs::uniform_view(m, R.get(), {nsel}, u)) m.fail(msg_draw);
    Ref SelIdx = empty_array(m, {nsel}, "intp");
    auto* out = static_cast<std::intptr_t*>(array_data(SelIdx.get()));
    // The draw has one axis, so the second stride is 0. With fitness 1, 0, 3 the sums are 1, 1, 4;
    // u = 0.25 points at 1.0, the first sum strictly above it is 4, and row 2 is chosen. The
    // strict comparison is what skips row 1, whose fitness is 0.
    if (!selection::roulette::select(w.data(), w.size(), last, selection::Draws{u.data, u.stride(0), 0},
                                     static_cast<size_t>(nsel), out))
        m.fail(msg_draw);
    return SelIdx.release();
}

const Definition definition{
    "wheelselect",    doc, {{"FitnV", required()}, {"NSel", required()}}, {"RuntimeError"}, Imports::NumPy,
    wheelselect_body,
};

}  // namespace

EVOLAB_MODULE(wheelselect, definition)
