// igd: the inverted generational distance of a point set against a reference set.
#include "evolab/common/distance_common.hpp"

namespace {

using namespace evo;

// Averages, over the reference points, the Euclidean distance to the closest row of ObjV, so
// uncovered parts of the reference set raise the value. The definition binds the name, help text
// and two required arguments to igd_body, which delegates to the averaging routine that gd also
// uses. For ObjV rows (0,0) and (3,4) and the single reference (0,0), the value is 0, where gd
// gives 2.5.
const char* const doc =
    "igd: 反世代距离(IGD)\n"
    "\n"
    "描述:\n"
    "    该函数计算近似解集ObjV相对于参考点集refSet(通常为真实帕累托前沿上的点)的反世代距离(IGD):\n"
    "    refSet中每个参考点到ObjV中最近一行的欧氏距离的平均值。值越小越好。\n"
    "\n"
    "语法:\n"
    "    value = igd(ObjV, refSet)\n"
    "\n"
    "输入参数:\n"
    "    ObjV   - (array) 近似解集的目标函数值矩阵，N x M，每行一个点(最小化)；任意实数dtype和内存布局。\n"
    "    refSet - (array) 参考点集，R x M，每行一个点，至少一行。\n"
    "\n"
    "输出参数:\n"
    "    value  - (float) 指标值，Python的float。\n"
    "\n"
    "计算公式:\n"
    "    IGD(ObjV, refSet) = (1/|refSet|) * sum_{z in refSet} min_{a in ObjV} ||a - z||_2\n"
    "\n"
    "来源:\n"
    "    Coello Coello & Reyes Sierra (2004); Bosman & Thierens (2003)。与moocore.igd和pymoo的IGD的定义相同。\n"
    "\n"
    "注意:\n"
    "    所有数值先转换为float64再计算；每个点对的平方距离按列的顺序依次累加，最近距离不受点的顺序影响，\n"
    "    平均值中的求和是精确舍入的(与math.fsum相同)，所以结果与两个点集的行顺序无关。\n"
    "    ObjV没有行时返回inf(每个参考点到空集的距离都是无穷大)。\n"
    "    不保存N x R的距离矩阵：点数较多且目标不多时用k-d树查找最近点，否则分块穷举。\n"
    "    不抽取随机数，不改变传入的参数。\n"
    "\n"
    "错误:\n"
    "    ObjV或refSet不是实数数组(布尔、整数、浮点)、不是二维数组、两者列数不同、refSet没有行、\n"
    "    含有NaN或无穷大时抛出RuntimeError。\n";

PyObject* igd_body(Module& m, PyObject* const* args) {
    // The mean over the reference points of the distance to the nearest row of ObjV.
    auto euclid = [](const auto& to, const auto& over, double* d) { nearest::nearest<nearest::Euclid>(to, over, d); };
    // The flag false makes refSet the set averaged over and ObjV the set searched, the reverse of
    // gd.
    return distance::mean_nearest_distance(m, args, false, euclid);
}

const Definition definition{
    "igd", doc, {{"ObjV", required()}, {"refSet", required()}}, {"RuntimeError"}, Imports::NumPy, igd_body,
};

}  // namespace

EVOLAB_MODULE(igd, definition)
