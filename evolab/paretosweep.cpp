// paretosweep: the feasible rows that no feasible row dominates, and a two-valued fitness.
#include "evolab/common/pareto_levels.hpp"

namespace {

using namespace evo;

// Screens the objectives and the feasibility column, then leaves the front and the fitness to
// first_front_results, whose pair is returned as it is. The body does no sorting itself; its one
// rule of its own is the check on one-dimensional input between the two calls.
const char* const doc =
    "paretosweep: 该函数利用快速排序法构造种群的非支配集，返回新的个体适应度及非支配个体的索引\n"
    "\n"
    "语法:\n"
    "    [FitnV, frontIdx] = paretosweep(ObjV)\n"
    "    [FitnV, frontIdx] = paretosweep(ObjV, LegV)\n"
    "\n"
    "输入参数:\n"
    "    ObjV     - 个体的目标函数值矩阵，每一行对应一个个体，每一列对应一个目标。\n"
    "    LegV     - (可选) 可行性列向量，1表示对应个体是可行解，0表示非可行解；缺省或为None时所有个体都可行。\n"
    "\n"
    "输出参数:\n"
    "    FitnV    - 适应度列向量：非支配的可行个体为可行个体数，其余可行个体为可行个体数/(种群规模+1)，\n"
    "               非可行个体为最小适应度的0.1倍。\n"
    "    frontIdx - 非支配个体的索引行向量，只含可行个体。\n"
    "\n"
    "算法描述:\n"
    "    与简单非支配排序类似，但并不遍历种群中的每一个个体，而是只遍历去掉已被支配个体之后的种群，\n"
    "    每一轮都剔除整个种群中被当前个体支配的个体。非可行个体(包括目标函数含NaN的个体)不参与排序，\n"
    "    目标函数含NaN的个体在传入的LegV中对应的行被置为0。\n"
    "\n"
    "注意:\n"
    "    本函数按目标最小化的约定对ObjV进行排序，因此调用前需将ObjV乘上maxormin(最大最小化标记)；\n"
    "    FitnV与ObjV的含义无关，调用后不需要再乘maxormin。\n"
    "    空种群(0行)返回0x1的FitnV和空的frontIdx。\n";

PyObject* paretosweep_body(Module& m, PyObject* const* args) {
    PyObject* ObjV = args[0];
    PyObject* LegV = args[1];
    Screened s;
    screen(m, ObjV, LegV, s);
    // Must follow screen, which fills ndim and feasible_idx. A one-dimensional ObjV raises when at
    // least one row is feasible; with no feasible row it goes on to the result.
    if (s.ndim == 1 && !s.feasible_idx.empty()) raise_axis_error(m, ObjV);

    return first_front_results(m, s).release();
}

const Definition definition{
    "paretosweep",    doc, {{"ObjV", required()}, {"LegV", none()}}, {"RuntimeError", "range"}, Imports::NumPy,
    paretosweep_body,
};

}  // namespace

EVOLAB_MODULE(paretosweep, definition)
