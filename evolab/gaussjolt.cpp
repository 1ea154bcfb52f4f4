// gaussjolt: Gaussian mutation of real-valued genes, kept within bounds by reflection.
#include "evolab/common/real_args.hpp"
#include "kernels/gauss.hpp"

namespace {

using namespace evo;

const char* const doc =
    "gaussjolt: 高斯变异(边界反射)\n"
    "\n"
    "描述:\n"
    "    该函数对实数值种群进行高斯变异，返回变异后的新种群。每个基因独立地以概率Pm变异：加上均值为0、\n"
    "    标准差为Sigma * (ub - lb)的正态随机数。越过下界的值在下界处反射(lb + (lb - y))，越过上界的值\n"
    "    在上界处反射(ub - (y - ub))，只反射一次；反射后仍在范围之外的值截断到边界。\n"
    "    整数变量在变异后四舍五入(恰为.5时取偶数)并截断到其范围内的整数。\n"
    "\n"
    "语法:\n"
    "    NewChrom = gaussjolt(OldChrom, FieldDR)\n"
    "    NewChrom = gaussjolt(OldChrom, FieldDR, Pm)\n"
    "    NewChrom = gaussjolt(OldChrom, FieldDR, Pm, Sigma)\n"
    "    NewChrom = gaussjolt(OldChrom, FieldDR, Pm, Sigma, varTypes)\n"
    "\n"
    "输入参数:\n"
    "    OldChrom - (array) 待变异的种群，Nind行Nvar列的二维numpy array，任意实数数值类型、内存布局和字节序，\n"
    "               每个基因都必须在FieldDR给出的范围之内。\n"
    "    FieldDR  - (array) 区域描述器，2行Nvar列：第0行为下界lb，第1行为上界ub，两端都包含在内\n"
    "               (可由rangespec生成)。上下界必须是有限数，lb <= ub。\n"
    "    Pm       - (float) 每个基因的变异概率，取值范围[0, 1]；缺省或为None时为1/Nvar(Nvar为0时为0)。\n"
    "    Sigma    - (float) 标准差与变量范围之比，有限且大于等于0，缺省为0.1。\n"
    "    varTypes - (array) 可选，Nvar个0(实数)或1(整数)；缺省或为None时全部为实数变量。\n"
    "\n"
    "输出参数:\n"
    "    NewChrom - (array) 变异后的新种群，新建的Nind行Nvar列float64矩阵(整数变量的值为整数)。\n"
    "               不修改OldChrom。\n"
    "\n"
    "随机数:\n"
    "    每次通过参数检查的调用从numpy的全局随机数生成器依次抽取两次，与Pm的取值无关：\n"
    "    R = np.random.rand(Nind, Nvar)：基因在R < Pm时变异；\n"
    "    Z = np.random.standard_normal((Nind, Nvar))：变异的基因变为x + Sigma * (ub - lb) * Z。\n"
    "\n"
    "错误(RuntimeError，按检查顺序，都在抽取随机数之前):\n"
    "    OldChrom不是二维实数numpy array；FieldDR不是2行Nvar列的实数numpy array；Pm不在[0, 1]内；\n"
    "    Sigma不是大于等于0的有限数；varTypes不是Nvar个0或1；上下界不是有限数或lb > ub；\n"
    "    整数变量的范围内没有整数；OldChrom含有NaN或超出范围的基因。\n"
    "    np.random.rand或np.random.standard_normal返回的不是所要求形状的float64数组\n"
    "    (均匀随机数须在[0, 1)内，正态随机数须是有限数)时也报错。\n";

// One message serves both draws, so it names the two numpy functions and what each must return.
const realvar::Texts texts = EVOLAB_REALVAR_TEXTS(
    "gaussjolt", "OldChrom", "旧种群",
    "error in gaussjolt: np.random.rand and np.random.standard_normal must return float64 arrays of the shape "
    "asked for, uniforms in [0, 1) and finite normals. "
    "(np.random.rand和np.random.standard_normal必须返回所要求形状的float64数组，均匀随机数在[0, 1)内，正态随机数为有限数。)");
const char* const msg_pm = "error in gaussjolt: Pm must be in [0,1]. (变异概率Pm必须在[0, 1]之间。)";
const char* const msg_sigma =
    "error in gaussjolt: Sigma must be a finite number >= 0. (标准差系数Sigma必须是大于等于0的有限数。)";

PyObject* gaussjolt_body(Module& m, PyObject* const* args) {
    realvar::Population p;
    // Reads and checks the arguments, fills p and returns the two numbers. It has to come before
    // the draws, so that a refused call takes nothing from numpy's generator.
    const auto [Pm, Sigma] = realvar::read_mutation(m, args, texts, msg_pm, msg_sigma, p);

    const Py_ssize_t rows = static_cast<Py_ssize_t>(p.rows), cols = static_cast<Py_ssize_t>(p.cols);
    // Uniforms first, then normals, both for the full matrix even when few genes mutate. The
    // amount drawn thus depends on the shape alone, and changing Pm does not shift the random
    // numbers that later calls receive.
    auto R = realvar::Draw::uniform(m, {rows, cols}, texts.draw, true);
    auto Z = realvar::Draw::normal(m, {rows, cols}, texts.draw);
    // If take yields a pointer, the new population is written over the normals and Z's array is
    // returned. Row i of the output then covers row i of Z, so the normals of later rows are still
    // intact when their turn comes.
    double* out = Z.take();
    Ref NewChrom = out ? Z.object() : realvar::new_matrix(m, p, out);
    const realvar::GeneRows genes(p);
    // Work space for one row, allocated once and reused by all rows; scratch gives genes.row a
    // place to put a row's values.
    std::vector<double> scratch(p.cols), moved(p.cols);
    std::vector<std::size_t> where(p.cols);
    for (std::size_t i = 0; i < p.rows; ++i) {
        double* o = out + i * p.cols;
        // A false return is reported with the draw message, so unusable random numbers can surface
        // here, in the middle of the loop. As an example of the step, with bounds 0 and 1, Sigma
        // 0.1 and a normal of 2.5, a gene of 0.9 moves to 1.15 and is reflected to 0.85.
        if (!gauss::mutate_row(genes.row(i, scratch.data()), R.data() + i * p.cols, Z.data() + i * p.cols, o, p.cols,
                               p.vars.lb.data(), p.vars.ub.data(), Pm, Sigma, moved.data(), where.data()))
            m.fail(texts.draw);
        // Comes after mutation because the added noise leaves integer variables fractional.
        bounded::round_integers(o, p.cols, p.vars);
    }
    return NewChrom.release();
}

// Pm defaults to None rather than a number because its default, 1/Nvar, is known only once the
// population's shape has been read.
const Definition definition{
    "gaussjolt",
    doc,
    {{"OldChrom", required()}, {"FieldDR", required()}, {"Pm", none()}, {"Sigma", real(0.1)}, {"varTypes", none()}},
    {"RuntimeError"},
    Imports::NumPy,
    gaussjolt_body,
};

}  // namespace

EVOLAB_MODULE(gaussjolt, definition)
