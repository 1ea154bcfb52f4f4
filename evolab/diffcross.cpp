// diffcross: DE/rand/1/bin, one trial row per target row of a real-valued population.
#include "evolab/common/real_args.hpp"
#include "kernels/diffevo.hpp"

namespace {

using namespace evo;

const char* const doc =
    "diffcross: 差分进化变异与二项式交叉(DE/rand/1/bin)\n"
    "\n"
    "描述:\n"
    "    该函数对实数值种群的每一行(目标个体)生成一个试验个体，返回由试验个体组成的新种群。\n"
    "    每一行取三个互不相同、也不同于该行的随机行r1, r2, r3，变异向量为x[r1] + F (x[r2] - x[r3])；\n"
    "    二项式交叉以概率CR从变异向量取基因，并且必定在随机位置jrand取变异向量的基因。\n"
    "    低于lb的变异值改为(lb + 目标基因)/2，高于ub的改为(ub + 目标基因)/2(SHADE的做法)。\n"
    "    整数变量在交叉后四舍五入(恰为.5时取偶数)并截断到其范围内的整数。\n"
    "\n"
    "语法:\n"
    "    NewChrom = diffcross(Chrom, FieldDR)\n"
    "    NewChrom = diffcross(Chrom, FieldDR, F)\n"
    "    NewChrom = diffcross(Chrom, FieldDR, F, CR)\n"
    "    NewChrom = diffcross(Chrom, FieldDR, F, CR, varTypes)\n"
    "\n"
    "输入参数:\n"
    "    Chrom    - (array) 种群，Nind行(至少4行)Nvar列的二维numpy array，任意实数数值类型、内存布局和字节序，\n"
    "               每个基因都必须在FieldDR给出的范围之内。\n"
    "    FieldDR  - (array) 区域描述器，2行Nvar列：第0行为下界lb，第1行为上界ub，两端都包含在内\n"
    "               (可由rangespec生成)。上下界必须是有限数，lb <= ub。\n"
    "    F        - (float) 缩放因子，取值范围[0, 2]，缺省为0.5。\n"
    "    CR       - (float) 交叉概率，取值范围[0, 1]，缺省为0.9。\n"
    "    varTypes - (array) 可选，Nvar个0(实数)或1(整数)；缺省或为None时全部为实数变量。\n"
    "\n"
    "输出参数:\n"
    "    NewChrom - (array) 试验个体组成的新种群，新建的Nind行Nvar列float64矩阵(整数变量的值为整数)。\n"
    "               不修改Chrom。\n"
    "\n"
    "随机数:\n"
    "    每次通过参数检查的调用从numpy的全局随机数生成器依次抽取两次：\n"
    "    R = np.random.rand(Nind, 4)：第i行的r1 = floor(R[i,0] (Nind-1))，r2 = floor(R[i,1] (Nind-2))，\n"
    "    r3 = floor(R[i,2] (Nind-3))，每个都按升序越过已取的行(i, r1, r2)；jrand = floor(R[i,3] Nvar)；\n"
    "    C = np.random.rand(Nind, Nvar)：基因j在C[i,j] < CR或j = jrand时取变异向量的值。\n"
    "\n"
    "错误(RuntimeError，按检查顺序，都在抽取随机数之前):\n"
    "    Chrom不是二维实数numpy array；FieldDR不是2行Nvar列的实数numpy array；Chrom少于4行；\n"
    "    F不在[0, 2]内；CR不在[0, 1]内；varTypes不是Nvar个0或1；上下界不是有限数或lb > ub；\n"
    "    整数变量的范围内没有整数；Chrom含有NaN或超出范围的基因。\n"
    "    np.random.rand返回的不是所要求形状的、取值在[0, 1)内的float64数组时也报错。\n";

// The last text is the message for a bad random draw; the body passes it to both uniform draws as
// texts.draw.
const realvar::Texts texts = EVOLAB_REALVAR_TEXTS("diffcross", "Chrom", "种群", EVOLAB_UNIFORM_DRAW_TEXT("diffcross"));
const char* const msg_rows = "error in diffcross: Chrom must have at least 4 rows. (种群Chrom至少要有4行。)";
const char* const msg_f = "error in diffcross: F must be in [0,2]. (缩放因子F必须在[0, 2]之间。)";
const char* const msg_cr = "error in diffcross: CR must be in [0,1]. (交叉概率CR必须在[0, 1]之间。)";

PyObject* diffcross_body(Module& m, PyObject* const* args) {
    realvar::Population p;
    realvar::read_shapes(m, args[0], args[1], texts, p);
    // Three donors that differ from each other and from the target row need at least four rows.
    // With exactly four, the third donor has one choice left.
    if (p.rows < 4) m.fail(msg_rows);
    const double F = realvar::scalar(args[2]);
    // Written as a negated range test so that NaN, which fails both comparisons, is refused too; F
    // < 0 || F > 2 would let it through. CR is tested in the same way.
    if (!(F >= 0.0 && F <= 2.0)) m.fail(msg_f);
    const double CR = realvar::scalar(args[3]);
    if (!(CR >= 0.0 && CR <= 1.0)) m.fail(msg_cr);
    realvar::read_vartypes(m, args[4], texts, p);
    realvar::check_bounds(m, texts, p);
    // The last check before any random number is drawn. Keeping all argument checks above the
    // draws means a rejected call leaves numpy's global generator where it was.
    realvar::check_genes(m, texts, p);

    const Py_ssize_t rows = static_cast<Py_ssize_t>(p.rows), cols = static_cast<Py_ssize_t>(p.cols);
    // R must be drawn before C, and in these shapes: swapping or resizing the draws would change
    // the result for a given seed.
    auto R = realvar::Draw::uniform(m, {rows, 4}, texts.draw);
    auto C = realvar::Draw::uniform(m, {rows, cols}, texts.draw);
    // If take yields a pointer, the trial rows are written into C's own array and that array
    // becomes the result, which saves a second matrix. Otherwise new_matrix creates one and sets
    // out.
    double* out = C.take();
    Ref NewChrom = out ? C.object() : realvar::new_matrix(m, p, out);
    // The donors are any rows: the genes' own memory when its rows are dense float64, else a copy.
    const realvar::GeneRows genes(p);
    // Donor rows are picked at random, so one row buffer would not do: genes that are not dense
    // are converted in full before the kernel starts. For dense genes the vector stays empty and
    // row hands out pointers into the population.
    std::vector<double> copy(genes.dense() ? 0 : p.rows * p.cols);
    if (!genes.dense())
        for (std::size_t i = 0; i < p.rows; ++i) genes.row(i, copy.data() + i * p.cols);
    const auto row = [&](std::size_t i) { return genes.dense() ? genes.row(i, nullptr) : copy.data() + i * p.cols; };
    diffevo::rand1bin(row, out, p.rows, p.cols, R.data(), C.data(), p.vars.lb.data(), p.vars.ub.data(), F, CR);
    // Rounding follows crossover because a mutant x[r1] + F (x[r2] - x[r3]) of integer genes is
    // often fractional: 3 + 0.5 (4 - 3) gives 3.5.
    bounded::round_integers(out, p.rows, p.cols, p.vars);
    return NewChrom.release();
}

// The defaults line up with args[2] to args[4] in the body; varTypes stays None when omitted.
const Definition definition{
    "diffcross",
    doc,
    {{"Chrom", required()}, {"FieldDR", required()}, {"F", real(0.5)}, {"CR", real(0.9)}, {"varTypes", none()}},
    {"RuntimeError"},
    Imports::NumPy,
    diffcross_body,
};

}  // namespace

EVOLAB_MODULE(diffcross, definition)
