// spanselect: stochastic universal sampling, NSel equally spaced pointers placed by one draw.
#include "evolab/common/vector_args.hpp"
#include "kernels/selection.hpp"

#include <vector>

namespace {

using namespace evo;

// Selects rows in proportion to fitness with a single random number that places all the pointers
// at equal steps. read_wheel checks both arguments and supplies the running sums, so the body only
// has to draw, allocate and run the selection. The indices come out in ascending row order.
const char* const doc =
    "spanselect: 随机遍历抽样\n"
    "\n"
    "描述:\n"
    "    Baker(1987)的随机遍历抽样：在按适应度比例划分的轮盘上放置NSel个等间距的指针，\n"
    "    只用一个随机数决定它们的位置，因此每个个体被选中的次数是其期望次数\n"
    "    NSel * FitnV[r] / sum(FitnV)的下取整或上取整。适应度为0的个体不会被选中。\n"
    "\n"
    "语法:\n"
    "    SelIdx = spanselect(FitnV, NSel)\n"
    "\n"
    "输入参数:\n"
    "    FitnV  - (array) 种群的适应度，N x 1的列向量或长度为N的一维数组，任意实数类型；\n"
    "             按float64计算，必须是有限的非负数，不能全为0，其和必须有限。\n"
    "    NSel   - (int) 要选出的个体数，非负整数(int或numpy整数，不能是bool)。\n"
    "\n"
    "输出参数:\n"
    "    SelIdx - (array) 新的一维intp数组，长度为NSel，按指针顺序即行号升序排列；\n"
    "             若配对交叉依赖顺序，请先打乱(例如SelIdx[np.random.permutation(NSel)])。\n"
    "\n"
    "算法:\n"
    "    S = np.cumsum(FitnV按float64)，T = S[-1]，间距d = T / NSel；第k个指针\n"
    "    p_k = (u + k) * d，k = 0 .. NSel-1，选中第一个满足S[r] > p_k的行r，\n"
    "    但不超过最后一个适应度为正的行(舍入误差可能使最后一个指针达到T)。\n"
    "\n"
    "随机数:\n"
    "    每次通过参数检查的调用恰好抽取一次np.random.rand(1)(通过模块的np在调用时查找)，\n"
    "    即一个均匀随机数u，NSel为0时也一样。\n"
    "\n"
    "错误(按检查顺序):\n"
    "    FitnV不是实数列向量或一维数组；NSel不是非负整数；FitnV含有NaN或无穷大；FitnV含有负数；\n"
    "    FitnV全为0(包括空的FitnV)；FitnV之和溢出；随机数不是形状为(1,)、取值在[0, 1)内的float64数组。\n"
    "\n"
    "复杂度:\n"
    "    O(N + NSel)。\n";

const vecargs::WheelTexts texts = EVOLAB_WHEEL_TEXTS("spanselect");
const char* const msg_draw =
    "error in spanselect: np.random.rand must return a float64 array of shape (1,) with a value in [0, 1). "
    "(np.random.rand必须返回形状为(1,)、取值在[0, 1)内的float64数组。)";

PyObject* spanselect_body(Module& m, PyObject* const* args) {
    vecargs::Wheel wheel = vecargs::read_wheel(m, args[0], args[1], texts);
    const Py_ssize_t nsel = wheel.nsel;
    const std::vector<double>& w = wheel.sums;
    // The last row with positive fitness caps the choice, so rounding that pushes the final
    // pointer up to the total cannot select a zero-fitness row after it.
    const size_t last = wheel.last;
    // The draw happens even when nsel is 0, so the random stream advances by one number in each
    // call that passes the checks.
    Ref R = vecargs::draw_uniform(m, Py_ssize_t{1});
    ArrayView u;
    if (!vecargs::uniform_view(m, R.get(), {1}, u)) m.fail(msg_draw);
    const double first = load<double>(u.data);
    Ref SelIdx = empty_array(m, {nsel}, "intp");
    auto* out = static_cast<std::intptr_t*>(array_data(SelIdx.get()));
    // Fitness 1 and 3 gives sums 1 and 4. For two selections the step is 2, so a draw of 0.25 puts
    // pointers at 0.5 and 2.5 and picks rows 0 and 1; a draw of 0.6 puts them at 1.2 and 3.2 and
    // picks row 1 twice.
    if (!selection::universal::select(w.data(), w.size(), last, first, static_cast<size_t>(nsel), out))
        m.fail(msg_draw);
    return SelIdx.release();
}

const Definition definition{
    "spanselect", doc, {{"FitnV", required()}, {"NSel", required()}}, {"RuntimeError"}, Imports::NumPy, spanselect_body,
};

}  // namespace

EVOLAB_MODULE(spanselect, definition)
