double Helper_MinNum(double x, double y)
{
    return isnan(x) ? y : isnan(y) ? x : min(x, y);
}

double Helper_MaxNum(double x, double y)
{
    return isnan(x) ? y : isnan(y) ? x : max(x, y);
}