#version 110
uniform sampler2D diffMap2D;
uniform sampler2D normalMap2D;
uniform vec4 matColor;
varying vec3 normal;
varying vec3 tangent;
varying vec3 toLight;
void main()
{
    vec3 n = normalize(normal);
    vec3 t = normalize(tangent);
    vec3 b = cross(n, t);
    vec3 bump = texture2D(normalMap2D, gl_TexCoord[0].xy).xyz * 2.0 - 1.0;
    vec3 bent = normalize(t * bump.x + b * bump.y + n * bump.z);
    float lit = 0.35 + 0.65 * max(dot(bent, normalize(toLight)), 0.0);
    gl_FragColor = vec4((texture2D(diffMap2D, gl_TexCoord[0].xy) * matColor).rgb * lit, matColor.a);
}
