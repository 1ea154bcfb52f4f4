// paretolayers: Deb's non-dominated levels for a chosen number of passes, and fitness N / level.
#include "evolab/common/pareto_levels.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace {

using namespace evo;

const char* const doc =
    "paretolayers: 该函数利用Deb在2000年提出的非支配排序方法分层构造种群的非支配集，返回新的个体适应度及个体所在的层级，\n"
    "              层级最低为1，层级为1的个体即种群中的非支配个体。\n"
    "\n"
    "语法:\n"
    "    [FitnV, levels] = paretolayers(ObjV)\n"
    "    [FitnV, levels] = paretolayers(ObjV, needLevel)\n"
    "    [FitnV, levels] = paretolayers(ObjV, needLevel, LegV)\n"
    "\n"
    "输入参数:\n"
    "    ObjV      - 个体的目标函数值矩阵，每一行对应一个个体，每一列对应一个目标。\n"
    "    needLevel - (可选, 整数) 需要分出多少层，缺省或为None时为5。\n"
    "    LegV      - (可选) 可行性列向量，1表示对应个体是可行解，0表示非可行解；缺省或为None时所有个体都可行。\n"
    "\n"
    "输出参数:\n"
    "    FitnV     - 适应度列向量，等于种群规模除以个体所在的层级。\n"
    "    levels    - 各个体所在的层级(列向量)。\n"
    "\n"
    "算法描述:\n"
    "    第1层为不被任何可行个体支配的可行个体，第2层为只被第1层个体支配的个体，依此类推，共进行needLevel轮分层；\n"
    "    超过最后一轮的个体同处于needLevel+1层。未参与分层的个体(非可行个体，包括目标函数含NaN的个体)\n"
    "    的层级为当时最大层级加1；needLevel小于1时不分层，所有个体处于同一层级。目标函数含NaN的个体在\n"
    "    传入的LegV中对应的行被置为0。\n"
    "\n"
    "注意:\n"
    "    本函数按目标最小化的约定对ObjV进行排序，因此调用前需将ObjV乘上maxormin(最大最小化标记)；\n"
    "    FitnV与ObjV的含义无关，调用后不需要再乘maxormin。\n";

PyObject* paretolayers_body(Module& m, PyObject* const* args) {
    PyObject* ObjV = args[0];
    PyObject* LegV = args[2];
    Screened s;
    s.index_all_feasible = false;
    screen(m, ObjV, LegV, s);

    // The passes are range(1, needLevel + 1), with the interpreter's arithmetic and range.
    Ref needLevel = args[1] == Py_None ? py_int(5) : Ref::borrow(args[1]);
    Ref stop = check(PyNumber_Add(needLevel.get(), py_int(1).get()));
    Ref passes = call(m.kept("range"), py_int(1), stop);
    Py_ssize_t K = PyObject_Size(passes.get());
    if (K < 0) {
        if (!PyErr_ExceptionMatches(PyExc_OverflowError)) throw_error_set();
        PyErr_Clear();  // more passes than a Py_ssize_t counts: more than any population has levels
        K = PY_SSIZE_T_MAX;
    }

    const std::size_t N = static_cast<std::size_t>(s.N), nf = s.feasible_count;
    Ref levels = empty_array(m, {s.N, 1}, "float64");
    double* level = static_cast<double*>(array_data(levels.get()));
    Ref FitnV;
    if (K >= 1 && nf > 0) {
        // Every feasible row takes part in the first pass: its level is its front number,
        // capped at K + 1; the others come after the largest level.
        if (s.ndim == 1) raise_axis_error(m, ObjV);
        const std::size_t cap = std::min(static_cast<std::size_t>(K), nf);
        const ArrayView& v = s.view;
        // All rows of at most three float64 columns (but one front of two or more columns,
        // which has faster ways): read where they are, sorted by row number in the memory of
        // FitnV (N doubles hold the 2N row numbers), the levels written straight to `levels`.
        if (nf == N && s.nan_rows == 0 && v.elem == Elem::F64 && s.M >= 1 && s.M <= 3 && (s.M == 1 || cap > 1) &&
            N <= std::numeric_limits<std::uint32_t>::max()) {
            FitnV = empty_array(m, {s.N, 1}, "float64");
            fronts::front_levels_in_place({v.data, v.stride(0), v.stride(1)}, N, static_cast<std::size_t>(s.M), cap,
                                          level, static_cast<std::uint32_t*>(array_data(FitnV.get())));
        } else {
            s.index_feasible();
            levels_by_row(s, cap, level);
        }
    } else {
        // No pass with a member: every row comes after the largest level (1 feasible, 0 not).
        std::fill(level, level + N, nf > 0 ? 2.0 : 1.0);
    }
    if (!FitnV) FitnV = empty_array(m, {s.N, 1}, "float64");
    double* f = static_cast<double*>(array_data(FitnV.get()));
    for (std::size_t i = 0; i < N; ++i) f[i] = static_cast<double>(s.N) / level[i];
    return result_pair(std::move(FitnV), std::move(levels)).release();
}

const Definition definition{
    "paretolayers",
    doc,
    {{"ObjV", required()}, {"needLevel", none()}, {"LegV", none()}},
    {"RuntimeError", "range"},
    Imports::NumPy,
    paretolayers_body,
};

}  // namespace

EVOLAB_MODULE(paretolayers, definition)
