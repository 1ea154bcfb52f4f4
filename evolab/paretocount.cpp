// paretocount: simple non-dominated sorting by the number of feasible dominators of each row.
#include "evolab/common/objective_rows.hpp"
#include "evolab/common/pareto_results.hpp"
#include "kernels/dominance.hpp"

namespace {

using namespace evo;

// Scores each row of ObjV by how many feasible rows dominate it. The body screens the input,
// replaces the objectives by ranks and counts dominators on those ranks. One loop then fills snp
// and collects the rows with count zero, and both outputs come from these two vectors. A complex
// row holding NaN takes a detour through NumPy for its count.
const char* const doc =
    "paretocount: 简单非支配排序\n"
    "\n"
    "描述:\n"
    "    该函数利用简单非支配排序构造种群的非支配集，即遍历所有个体，统计每个个体被多少个其他个体支配，\n"
    "    并据此计算并返回个体的适应度以及非支配个体的索引。\n"
    "\n"
    "语法:\n"
    "    [FitnV, frontIdx] = paretocount(ObjV)\n"
    "    [FitnV, frontIdx] = paretocount(ObjV, LegV)\n"
    "\n"
    "输入参数:\n"
    "    ObjV     - 个体的目标函数值矩阵，每一行对应一个个体，每一列对应一个目标。\n"
    "    LegV     - (可选) 可行性列向量，1表示对应个体是可行解，0表示非可行解；缺省或为None时所有个体都可行。\n"
    "\n"
    "输出参数:\n"
    "    FitnV    - 适应度列向量。\n"
    "    frontIdx - 非支配个体的索引行向量。\n"
    "\n"
    "算法描述:\n"
    "    (1) 遍历所有个体，统计每个个体被种群中多少个其他(可行)个体支配，计数保存在snp中；\n"
    "    (2) 计数为0的个体即为当前种群的非支配个体；\n"
    "    (3) 个体的适应度 = 可行个体数 / (支配它的个体数 + 1)；全部个体可行时即种群规模除以(支配数+1)。\n"
    "        非可行个体的适应度为最小适应度的0.1倍；目标函数含NaN的个体被视为非可行个体，\n"
    "        传入的LegV中对应的行被置为0。\n"
    "\n"
    "注意:\n"
    "    本函数按目标最小化的约定对ObjV进行排序，因此调用前需将ObjV乘上maxormin(最大最小化标记)；\n"
    "    FitnV与ObjV的含义无关，调用后不需要再乘maxormin。\n"
    "    空种群(0行)返回0x1的FitnV和空的frontIdx。\n";

// The dominator count of a complex row holding a NaN, as NumPy's comparisons give it.
std::int64_t complex_nan_row_count(const Module& m, PyObject* ObjV, Py_ssize_t i, const Screened& s) {
    Ref np = m.np();
    Ref rows = index_array(m, s.feasible_idx);
    Ref ObjVs = check(PyObject_GetItem(ObjV, rows.get()));
    Ref indi = item(ObjV, i);
    // Row j of ObjVs dominates row i when i is >= j in every column and > j in at least one.
    // Against (1, 2), the row (3, 2) gives all = true and any = true and is counted; an equal row
    // gives any = false and is not.
    Ref ge = compare(indi.get(), ObjVs.get(), Py_GE);
    Ref gt = compare(indi.get(), ObjVs.get(), Py_GT);
    Ref all = call_keywords(attr(np.get(), "all").get(), {ge}, {{"axis", py_int(1)}});
    Ref any = call_keywords(attr(np.get(), "any").get(), {gt}, {{"axis", py_int(1)}});
    Ref both = check(PyNumber_And(all.get(), any.get()));
    Ref n = call(attr(np.get(), "count_nonzero").get(), both);
    return to_long_long(n.get());
}

PyObject* paretocount_body(Module& m, PyObject* const* args) {
    PyObject* ObjV = args[0];
    PyObject* LegV = args[1];
    Screened s;
    screen(m, ObjV, LegV, s, [&](PyObject* sizes) { column_of(m, "zeros", sizes); });  // snp's shape
    if (s.ndim == 1 && s.N > 0) raise_axis_error(m, ObjV);

    const size_t N = static_cast<size_t>(s.N), M = static_cast<size_t>(s.M);
    std::vector<std::uint8_t> take(N);
    // Two masks go into the count: `take` leaves out the NaN rows, while s.feasible is passed
    // separately for the possible dominators. An infeasible row without NaN therefore still gets a
    // count.
    for (size_t i = 0; i < N; ++i) take[i] = !s.nan_row[i];
    const std::vector<std::int32_t> R = objective_ranks(s, false);
    const std::vector<std::int64_t> counts = dominance::count_dominators(R, N, M, take, s.feasible);

    std::vector<double> snp(N);
    std::vector<Py_ssize_t> front;
    for (size_t i = 0; i < N; ++i) {
        std::int64_t d = counts[i];
        if (s.nan_row[i] && is_complex(s.view.elem))
            d = complex_nan_row_count(m, s.objv.get(), static_cast<Py_ssize_t>(i), s);
        snp[i] = static_cast<double>(d);
        // Feasibility is not tested here, so an infeasible row with count zero is listed too.
        // Indices come out in ascending order.
        if (d == 0) front.push_back(static_cast<Py_ssize_t>(i));
    }
    Ref FitnV = fitness_from_counts(m, s, snp);
    return result_pair(std::move(FitnV), index_array(m, front)).release();
}

const Definition definition{
    "paretocount",    doc, {{"ObjV", required()}, {"LegV", none()}}, {"RuntimeError", "range"}, Imports::NumPy,
    paretocount_body,
};

}  // namespace

EVOLAB_MODULE(paretocount, definition)
