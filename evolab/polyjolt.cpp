// polyjolt: bounded polynomial mutation of real-valued genes.
#include "evolab/common/real_args.hpp"
#include "kernels/polynomial.hpp"
#include "kernels/power.hpp"
#include "kernels/scratch.hpp"

namespace {

using namespace evo;

// Mutates real-valued genes within their bounds, in stages over a list of the chosen genes. The
// body reads the arguments, draws one uniform number per gene, and lets the kernel fill the output
// while recording the mutations in `list`. The two powers of the formula are then computed in bulk
// over an array parallel to that list, and the finished genes are written back into the output.
// Integer columns are rounded at the end.
const char* const doc =
    "polyjolt: 有界多项式变异\n"
    "\n"
    "描述:\n"
    "    该函数对实数值种群进行有界多项式变异，返回变异后的新种群。每个基因独立地以概率Pm变异\n"
    "    (上下界相等的变量不变异)，变异结果总在[lb, ub]之内。整数变量在变异后四舍五入\n"
    "    (恰为.5时取偶数)并截断到其范围内的整数。\n"
    "\n"
    "语法:\n"
    "    NewChrom = polyjolt(OldChrom, FieldDR)\n"
    "    NewChrom = polyjolt(OldChrom, FieldDR, Pm)\n"
    "    NewChrom = polyjolt(OldChrom, FieldDR, Pm, eta)\n"
    "    NewChrom = polyjolt(OldChrom, FieldDR, Pm, eta, varTypes)\n"
    "\n"
    "输入参数:\n"
    "    OldChrom - (array) 待变异的种群，Nind行Nvar列的二维numpy array，任意实数数值类型、内存布局和字节序，\n"
    "               每个基因都必须在FieldDR给出的范围之内。\n"
    "    FieldDR  - (array) 区域描述器，2行Nvar列：第0行为下界lb，第1行为上界ub，两端都包含在内\n"
    "               (可由rangespec生成)。上下界必须是有限数，lb <= ub。\n"
    "    Pm       - (float) 每个基因的变异概率，取值范围[0, 1]；缺省或为None时为1/Nvar(Nvar为0时为0)。\n"
    "    eta      - (float) 分布指数，有限且大于等于0，缺省为20；越大变异步长越小。\n"
    "    varTypes - (array) 可选，Nvar个0(实数)或1(整数)；缺省或为None时全部为实数变量。\n"
    "\n"
    "输出参数:\n"
    "    NewChrom - (array) 变异后的新种群，新建的Nind行Nvar列float64矩阵(整数变量的值为整数)。\n"
    "               不修改OldChrom。\n"
    "\n"
    "算法描述:\n"
    "    设d1 = (x - lb)/(ub - lb)，d2 = (ub - x)/(ub - lb)，p = 1/(eta+1)，r为[0, 1)内的均匀随机数：\n"
    "        r <= 0.5: deltaq = (2r + (1 - 2r)(1 - d1)^(eta+1))^p - 1\n"
    "        r >  0.5: deltaq = 1 - (2(1 - r) + 2(r - 0.5)(1 - d2)^(eta+1))^p\n"
    "        y = x + deltaq (ub - lb)，再截断到[lb, ub]\n"
    "    (Deb & Goyal 1996；与Deb的NSGA-II程序及pymoo的PM相同)。\n"
    "\n"
    "随机数:\n"
    "    每次通过参数检查的调用从numpy的全局随机数生成器抽取一次R = np.random.rand(Nind, Nvar)，\n"
    "    与Pm的取值无关：基因在R < Pm时变异，并以r = R / Pm作为上式中的均匀随机数。\n"
    "\n"
    "错误(RuntimeError，按检查顺序，都在抽取随机数之前):\n"
    "    OldChrom不是二维实数numpy array；FieldDR不是2行Nvar列的实数numpy array；Pm不在[0, 1]内；\n"
    "    eta不是大于等于0的有限数；varTypes不是Nvar个0或1；上下界不是有限数或lb > ub；\n"
    "    整数变量的范围内没有整数；OldChrom含有NaN或超出范围的基因。\n"
    "    np.random.rand返回的不是所要求形状的、取值在[0, 1)内的float64数组时也报错。\n";

const realvar::Texts texts =
    EVOLAB_REALVAR_TEXTS("polyjolt", "OldChrom", "旧种群", EVOLAB_UNIFORM_DRAW_TEXT("polyjolt"));
const char* const msg_pm = "error in polyjolt: Pm must be in [0,1]. (变异概率Pm必须在[0, 1]之间。)";
const char* const msg_eta =
    "error in polyjolt: eta must be a finite number >= 0. (分布指数eta必须是大于等于0的有限数。)";

PyObject* polyjolt_body(Module& m, PyObject* const* args) {
    realvar::Population p;
    const auto [Pm, eta] = realvar::read_mutation(m, args, texts, msg_pm, msg_eta, p);

    // Drawn after read_mutation has accepted the arguments, so a rejected call leaves the random
    // stream where it was.
    auto R =
        realvar::Draw::uniform(m, {static_cast<Py_ssize_t>(p.rows), static_cast<Py_ssize_t>(p.cols)}, texts.draw, true);
    double* out = R.take();
    // If take() yields a pointer, the drawn array itself becomes the result and no second matrix
    // is allocated. Otherwise new_matrix supplies one and sets `out`.
    Ref NewChrom = out ? R.object() : realvar::new_matrix(m, p, out);
    const realvar::GeneRows genes(p);
    const double *lb = p.vars.lb.data(), *ub = p.vars.ub.data();
    std::vector<double> scratch(genes.dense() ? 0 : p.cols);  // dense rows are read in place
    // Sized for the expected number of mutations plus a quarter, plus 64: 1000 genes at Pm = 0.1
    // give 125 + 64 = 189.
    polynomial::Mutations list(static_cast<std::size_t>(static_cast<double>(p.rows * p.cols) * Pm * 1.25) + 64);
    // Rows that follow one another without gaps, or a single row, are handled as one run of rows *
    // cols genes. Otherwise each row is passed with its offset i * cols, so that list entries
    // refer to positions in the whole output.
    if (genes.dense() && (p.rows <= 1 || p.genes.strides[0] == static_cast<Py_ssize_t>(p.cols * sizeof(double)))) {
        if (!polynomial::mutate_all(genes.row(0, scratch.data()), R.data(), out, p.rows * p.cols, p.cols, lb, ub, Pm,
                                    list))
            m.fail(texts.draw);
    } else {
        for (std::size_t i = 0; i < p.rows; ++i)
            if (!polynomial::mutate_row(genes.row(i, scratch.data()), R.data() + i * p.cols, out + i * p.cols,
                                        i * p.cols, p.cols, lb, ub, Pm, list))
                m.fail(texts.draw);
    }
    Buffer<double> powers;
    powers.resize(list.size());
    // Skipped for an empty list, where the pointers may be null.
    if (list.size()) std::memcpy(powers.data(), list.base(), list.size() * sizeof(double));
    // `powers` is overwritten at each step, so the order is fixed: first power, bases of the
    // second, second power, final genes. With eta = 20 the exponents are 21 and 1/21. Since eta >=
    // 0, the divisor is at least 1.
    power::raise(powers.data(), list.size(), eta + 1.0);
    polynomial::second_bases(list, powers.data());
    power::raise(powers.data(), list.size(), 1.0 / (eta + 1.0));
    polynomial::finish(list, powers.data(), lb, ub, out);
    // Has to come last, because finish still writes unrounded values into `out`.
    bounded::round_integers(out, p.rows, p.cols, p.vars);
    return NewChrom.release();
}

const Definition definition{
    "polyjolt",
    doc,
    {{"OldChrom", required()}, {"FieldDR", required()}, {"Pm", none()}, {"eta", integer(20)}, {"varTypes", none()}},
    {"RuntimeError"},
    Imports::NumPy,
    polyjolt_body,
};

}  // namespace

EVOLAB_MODULE(polyjolt, definition)
