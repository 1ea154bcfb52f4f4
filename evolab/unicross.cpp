// unicross: reduced-surrogate single-point crossover, carried out by the toolbox's multicross.
#include "evolab/common/surrogate_cross.hpp"

namespace {

using namespace evo;

// Exposes single-point crossover with reduced surrogates as a thin wrapper: it holds just the
// documentation and a definition, and the shared body template does the work through multicross.
const char* const doc =
    "unicross: 减少代理的单点交叉\n"
    "\n"
    "描述:\n"
    "    该函数调用多点交叉算子multicross进行减少代理的单点交叉，返回交叉后得到的新种群矩阵。\n"
    "    本函数不检查参数、不抽取随机数，参数的检查和全部随机数都由multicross负责。\n"
    "\n"
    "语法:\n"
    "    NewChrom = unicross(OldChrom)\n"
    "    NewChrom = unicross(OldChrom, XOVR)\n"
    "\n"
    "输入参数:\n"
    "    OldChrom - (array) 种群矩阵，每一行对应一个个体的染色体，元素可以是任意值，包括实数和0/1。\n"
    "    XOVR     - (可选) 交叉概率，缺省时为0.7。\n"
    "\n"
    "输出参数:\n"
    "    NewChrom - (array) 交叉后得到的种群矩阵。\n"
    "\n"
    "注意:\n"
    "    实际调用为multicross(OldChrom, XOVR, 1, 1)：第三个参数1选择交叉方式(0洗牌交叉，1单点交叉，\n"
    "    2两点交叉)，第四个参数1表示使用减少代理；multicross在每次调用时从本模块的全局变量中查找。\n";

const Definition definition{
    "unicross", doc, {{"OldChrom", required()}, {"XOVR", real(0.7)}}, {}, Imports::Multicross, surrogate_cross_body<1>,
};

}  // namespace

EVOLAB_MODULE(unicross, definition)
