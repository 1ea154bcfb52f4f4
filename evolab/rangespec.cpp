// rangespec: the region descriptor FieldDR (both bounds included) from bounds that may be open.
#include "evolab/common/vector_args.hpp"
#include "kernels/setup.hpp"

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using namespace evo;

// Converts bounds that may be open into a 2 x Nvar matrix whose bounds both belong to the range.
// rangespec_body reads its arguments into five parallel vectors, settles a common length,
// stretches scalars to it, checks the values, and then closes the range of one variable at a time
// straight into the result. Form and length errors are found before value errors, and range errors
// come last, naming the first variable at fault.
const char* const doc =
    "rangespec: 区域描述器生成\n"
    "\n"
    "描述:\n"
    "    根据各变量的上下界、边界是否包含以及变量类型，生成2 x Nvar的区域描述器FieldDR：\n"
    "    第0行为下界，第1行为上界，两者都包含在取值范围内，可直接用于stepjolt、popmake等函数。\n"
    "\n"
    "语法:\n"
    "    FieldDR = rangespec(lb, ub)\n"
    "    FieldDR = rangespec(lb, ub, lbin, ubin)\n"
    "    FieldDR = rangespec(lb, ub, lbin, ubin, varTypes)\n"
    "\n"
    "输入参数:\n"
    "    lb       - (array) 各变量的下界：实数、长度为Nvar的一维数组(或列表)或1 x Nvar的行向量，\n"
    "               任意实数类型，按float64计算；可以为无穷大，不能为NaN。\n"
    "    ub       - (array) 各变量的上界，形式同lb。\n"
    "    lbin     - (array) 可选参数，1表示下界属于取值范围(闭)，0表示不属于(开)；形式同lb，\n"
    "               只能含0和1；缺省或为None时全部为1。\n"
    "    ubin     - (array) 可选参数，上界是否属于取值范围，规则同lbin。\n"
    "    varTypes - (array) 可选参数，0表示实数变量，1表示整数变量；形式同lb；缺省或为None时全部为0。\n"
    "    标量参数对所有变量相同；非标量参数的长度必须一致，即Nvar(全为标量时Nvar = 1)。\n"
    "\n"
    "输出参数:\n"
    "    FieldDR  - (array) 新的2 x Nvar float64数组。\n"
    "\n"
    "算法:\n"
    "    整数变量：下界取ceil(lb)，不包含时取floor(lb) + 1；上界取floor(ub)，不包含时取ceil(ub) - 1\n"
    "    (整数边界不包含时向内移动1，非整数边界向内取整)。\n"
    "    实数变量：不包含的边界移到向内的下一个可表示的float64值(np.nextafter)。\n"
    "\n"
    "错误(按检查顺序):\n"
    "    lb、ub、lbin、ubin、varTypes的形式不对；长度不一致；lb或ub含有NaN；lbin或ubin含有0、1以外的值；\n"
    "    varTypes含有0、1以外的值；某个变量lb > ub(逆序)；某个变量处理边界后取值范围为空。\n"
    "    后两种错误报告第一个出错的变量的序号(从0开始)。\n"
    "\n"
    "随机数:\n"
    "    不抽取随机数。\n"
    "\n"
    "复杂度:\n"
    "    O(Nvar)。\n";

// Indexed by argument position, so the entries must stay in the order of the parameters in the
// definition.
const char* const msg_form[] = {
    "error in rangespec: lb must be a number, a one-dimensional array or a 1 x Nvar row of real numbers. "
    "(下界lb必须是实数、实数一维数组或1 x Nvar的实数行向量。)",
    "error in rangespec: ub must be a number, a one-dimensional array or a 1 x Nvar row of real numbers. "
    "(上界ub必须是实数、实数一维数组或1 x Nvar的实数行向量。)",
    "error in rangespec: lbin must be a number, a one-dimensional array or a 1 x Nvar row of real numbers. "
    "(lbin必须是实数、实数一维数组或1 x Nvar的实数行向量。)",
    "error in rangespec: ubin must be a number, a one-dimensional array or a 1 x Nvar row of real numbers. "
    "(ubin必须是实数、实数一维数组或1 x Nvar的实数行向量。)",
    "error in rangespec: varTypes must be a number, a one-dimensional array or a 1 x Nvar row of real numbers. "
    "(varTypes必须是实数、实数一维数组或1 x Nvar的实数行向量。)",
};
const char* const msg_length =
    "error in rangespec: lb, ub, lbin, ubin and varTypes must agree in length. "
    "(lb、ub、lbin、ubin和varTypes的长度必须一致。)";
const char* const msg_nan = "error in rangespec: lb and ub must not hold NaN. (下界lb和上界ub不能含有NaN。)";
const char* const msg_flags =
    "error in rangespec: lbin and ubin must hold only 0 and 1. (lbin和ubin的元素只能是0或1。)";
const char* const msg_types =
    "error in rangespec: varTypes must hold only 0 (real) and 1 (integer). (varTypes的元素只能是0(实数)或1(整数)。)";

const char* const msg_inverted =
    "error in rangespec: lb must not exceed ub (variable %zu). (变量%zu的下界lb不能大于上界ub。)";
const char* const msg_empty = "error in rangespec: The range of variable %zu is empty. (变量%zu的取值范围为空。)";

// A message naming variable j (counted from 0).
[[noreturn]] void fail_at(const Module& m, const char* format, size_t j) {
    char buf[256];
    std::snprintf(buf, sizeof buf, format, j, j);
    m.fail(buf);
}

// NaN differs from both 0 and 1 and is therefore rejected. An empty vector passes.
bool flags_only(const std::vector<double>& v) {
    for (double x : v)
        if (x != 0.0 && x != 1.0) return false;
    return true;
}

PyObject* rangespec_body(Module& m, PyObject* const* args) {
    vecargs::Vector v[5];
    for (int k = 0; k < 5; ++k) {
        // Only the optional arguments may be None; a None for lb or ub goes on to read_vector like
        // other input.
        if (k >= 2 && args[k] == Py_None) {
            // A missing flag becomes a scalar, so it puts no demand on the length. The default is
            // 1 for lbin and ubin, a closed bound, and 0 for varTypes, a real variable.
            v[k].values.assign(1, k == 4 ? 0.0 : 1.0);
            v[k].scalar = true;
            continue;
        }
        if (vecargs::read_vector(m, args[k], v[k]) != vecargs::Shape::Ok) m.fail(msg_form[k]);
    }
    size_t nvar = 1;
    // The starting value nvar = 1 applies only when all arguments are scalars. The flag keeps it
    // from being compared with the first real vector: a scalar lb with a ub of length 3 gives nvar
    // = 3.
    bool found = false;
    for (auto& x : v)
        if (!x.scalar) {
            if (found && x.values.size() != nvar) m.fail(msg_length);
            nvar = x.values.size();
            found = true;
        }
    // The result can be ignored, since the vectors already agree in length and only scalars are
    // left to stretch. From here on index j is valid in all five.
    for (auto& x : v) vecargs::fit_length(x, nvar);
    const std::vector<double>&lb = v[0].values, &ub = v[1].values;
    // Infinite bounds pass. NaN has to be caught here because it would make the order of lb and ub
    // meaningless.
    for (size_t j = 0; j < nvar; ++j)
        if (std::isnan(lb[j]) || std::isnan(ub[j])) m.fail(msg_nan);
    if (!flags_only(v[2].values) || !flags_only(v[3].values)) m.fail(msg_flags);
    if (!flags_only(v[4].values)) m.fail(msg_types);

    Ref FieldDR = empty_array(m, {2, static_cast<Py_ssize_t>(nvar)}, "float64");
    auto* out = static_cast<double*>(array_data(FieldDR.get()));
    for (size_t j = 0; j < nvar; ++j) {
        // The result is stored row by row, so out[j] is the lower bound and out[nvar + j] the
        // upper bound of variable j. For an integer variable open at 2 and 5, the pair becomes 3
        // and 4.
        const auto r = setup::bounds::close(lb[j], ub[j], v[2].values[j] != 0.0, v[3].values[j] != 0.0,
                                            v[4].values[j] != 0.0, out[j], out[nvar + j]);
        if (r == setup::bounds::Range::Inverted) fail_at(m, msg_inverted, j);
        // Empty differs from inverted: an integer variable open at 2 and 3 has its bounds in
        // order, but closing them gives 3 and 2, which leaves no value.
        if (r == setup::bounds::Range::Empty) fail_at(m, msg_empty, j);
    }
    return FieldDR.release();
}

const Definition definition{
    "rangespec",
    doc,
    {{"lb", required()}, {"ub", required()}, {"lbin", none()}, {"ubin", none()}, {"varTypes", none()}},
    {"RuntimeError"},
    Imports::NumPy,
    rangespec_body,
};

}  // namespace

EVOLAB_MODULE(rangespec, definition)
