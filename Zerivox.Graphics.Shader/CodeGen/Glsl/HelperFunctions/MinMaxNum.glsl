float Helper_MinNum(float x, float y)
{
    return isnan(x) ? y : isnan(y) ? x : min(x, y);
}

float Helper_MaxNum(float x, float y)
{
    return isnan(x) ? y : isnan(y) ? x : max(x, y);
}